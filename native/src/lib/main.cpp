#include "lib/run.hpp"

// Arguments are not read: the application has no options of its own.
int main() { timer::run(); }
