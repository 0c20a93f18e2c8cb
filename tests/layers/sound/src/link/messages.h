// Numbers only.
