// Former name of zephora/register.h, kept until the tests that include it move to it.
#pragma once

#include "commands/zephora/register.h"
