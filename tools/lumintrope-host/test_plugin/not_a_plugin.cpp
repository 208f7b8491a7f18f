// A shared library without a CLAP entry, for the host's refusal tests.
extern "C" int not_a_plugin_answer() { return 42; }
