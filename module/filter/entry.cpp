// Placeholder: replaced by the real implementation.
#include "filter/records.h"
#include "filter/status.h"

FILTER_API int32_t fltInfo(InfoRequest* request) { return request ? kStatusNotGerber : kStatusNotGerber; }
FILTER_API int32_t fltLoad(LoadRequest* request) { return request ? kStatusNotGerber : kStatusNotGerber; }
FILTER_API int32_t fltSave(SaveRequest* request) { return request ? kStatusNotGerber : kStatusNotGerber; }
FILTER_API int32_t DllMain(void*, uint32_t, void*) { return 1; }
