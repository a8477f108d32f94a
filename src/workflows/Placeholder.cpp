// This subsystem starts here.
