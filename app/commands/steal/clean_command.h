// Former name of steal/register.h, kept until the tests that include it move to it.
#pragma once

#include "commands/steal/register.h"
