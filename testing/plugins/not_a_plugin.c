/* A shared object that loads but exports none of the plug-in functions. */
__attribute__((visibility("default"))) int NotAPluginAtAll(void) { return 42; }
