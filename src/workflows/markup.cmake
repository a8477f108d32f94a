# Sources of this part of the library are added here with target_sources().
