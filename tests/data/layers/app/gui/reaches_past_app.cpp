// A front-end source that the layer check must reject.
#include "app/host.h"
#include "workbook/workbook.h"
