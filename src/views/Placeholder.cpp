// The shelf views start here.
