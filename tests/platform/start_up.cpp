#include "support/screen_test.hpp"

// The platform's own state is reset by the screen test itself.
void testing_support::ResetModules() {}
