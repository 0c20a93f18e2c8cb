/* A program standing in for the companion in packaging tests that need no
   working one: the installer only copies it. */
int main(void) { return 0; }
