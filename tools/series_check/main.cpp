// series_check: prints "PAC is 4000" or "PAC is 5000" and ends with the
// series digit as its exit status. Arguments are ignored.
#include "series_check.h"

int main() { return series_check::run(); }
