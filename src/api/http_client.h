#pragma once
// The HTTP client sits in base, where the account session reaches it too.
#include "base/http_client.h"
