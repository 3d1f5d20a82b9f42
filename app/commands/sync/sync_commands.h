// Former name of sync/register.h, kept until the tests that include it move to it.
#pragma once

#include "commands/sync/register.h"
