# Tests of this part: vormelic_add_test() calls with their own test executable names.
