// GTK, fontconfig and WebKit keep caches for the life of the process, which LeakSanitizer would
// report as leaks of ours: the shell's tests run without leak detection (ASAN_OPTIONS still
// overrides this when set).
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
