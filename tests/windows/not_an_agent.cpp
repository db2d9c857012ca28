// A DLL that is no tracing agent: it lacks every agent function.
extern "C" __declspec(dllexport) int not_an_agent_function() { return 0; }
