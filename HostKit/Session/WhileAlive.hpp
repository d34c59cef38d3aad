// WhileAlive.hpp
#pragma once

#include "HostKit/Executors/WhileAlive.hpp"
