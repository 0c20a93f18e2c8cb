// The tests' support.
