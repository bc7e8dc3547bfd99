// Options of the AddressSanitizer builds of the test suites. Leak checking is
// off: the framework's process-wide singletons live until exit by design.
extern "C" const char* __asan_default_options() { return "detect_leaks=0:detect_stack_use_after_return=0"; }
