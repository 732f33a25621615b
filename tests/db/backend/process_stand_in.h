// One devserver stand-in for the whole test program, at which BACKEND_URL points
// before the process's back-end client is first used (it reads the variable
// once). Every test file of the program that uses the process's client takes
// this one.
#pragma once
#include "devserver/devserver.h"

namespace backend_test {

devserver::Server& process_stand_in();

}  // namespace backend_test
