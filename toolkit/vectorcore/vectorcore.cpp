// Placeholder: replaced by the real implementation.
#include "vectorcore.h"

#pragma GCC diagnostic ignored "-Wunused-parameter"

extern "C" {
VECTORCORE_API int32_t vecInit(DrawingRecord* drawing) { return 1; }
VECTORCORE_API int32_t vecPrepareDrawing(DrawingRecord* drawing) { return 1; }
VECTORCORE_API int32_t vecFree(DrawingRecord* drawing) { return 1; }
VECTORCORE_API int32_t vecCopy(DrawingRecord* destination, DrawingRecord* source, int32_t flags) { return 1; }
VECTORCORE_API int32_t vecSetBackground(DrawingRecord* drawing, uint32_t colour) { return 1; }
VECTORCORE_API uint32_t vecGetBackground(DrawingRecord* drawing) { return 1; }
VECTORCORE_API int32_t vecResetTranslation(DrawingRecord* drawing, int32_t x, int32_t y) { return 1; }
VECTORCORE_API int32_t vecResetRotation(DrawingRecord* drawing, int32_t angle) { return 1; }
VECTORCORE_API int32_t vecResetScale(DrawingRecord* drawing, int32_t mode) { return 1; }
VECTORCORE_API int32_t vecSetOrigin(DrawingRecord* drawing, const OriginPoint* origin) { return 1; }
VECTORCORE_API int32_t vecComputeSize(DrawingRecord* drawing, int32_t mode, int32_t* width, int32_t* height) { return 1; }
VECTORCORE_API int32_t vecPaint(DeviceContextHandle dc, DrawingRecord* drawing, int32_t flags) { return 1; }
VECTORCORE_API int32_t vecGetActiveLayer(DrawingRecord* drawing, LayerReference* layer) { return 1; }
VECTORCORE_API int32_t vecAddLayer(DrawingRecord* drawing, const LayerRecord* record, LayerReference* layer, int32_t flags) { return 1; }
VECTORCORE_API int32_t vecSetActiveLayer(DrawingRecord* drawing, const LayerReference* layer) { return 1; }
VECTORCORE_API int32_t vecInitObject(ObjectDescriptor* descriptor) { return 1; }
VECTORCORE_API int32_t vecAddObject(DrawingRecord* drawing, int32_t layer, uint32_t type, const ObjectDescriptor* descriptor, ObjectReference* object) { return 1; }
VECTORCORE_API int32_t vecRotateObject(DrawingRecord* drawing, const RotationRecord* rotation, const ObjectReference* object, const PointRecord* centre, int32_t flags) { return 1; }
VECTORCORE_API int32_t vecEnumObjects(DrawingRecord* drawing, ObjectCallback callback, void* user, int32_t flags) { return 1; }
VECTORCORE_API int32_t vecGetObject(DrawingRecord* drawing, const ObjectReference* object, uint32_t code, ObjectDescriptor* descriptor) { return 1; }
VECTORCORE_API int32_t vecFreeObject(uint32_t code, ObjectDescriptor* descriptor) { return 1; }
VECTORCORE_API int32_t vecSetObject(DrawingRecord* drawing, const ObjectReference* object, uint32_t type, const ObjectDescriptor* descriptor) { return 1; }
VECTORCORE_API PathRecord* vecGetObjectPath(DrawingRecord* drawing, const ObjectReference* object) { return nullptr; }
VECTORCORE_API int32_t vecCopyPoint(PointRecord* destination, const PointRecord* source) { return 1; }
}
#include "vectorcore_ext.h"
extern "C" {
VECTORCORE_API int32_t vecObjectCount(DrawingRecord*) { return 0; }
VECTORCORE_API int32_t vecLayerCount(DrawingRecord*) { return 0; }
VECTORCORE_API int32_t vecGetObjectLayer(DrawingRecord*, const ObjectReference*) { return -1; }
VECTORCORE_API int32_t vecGetLayerName(DrawingRecord*, int32_t, char*, int32_t) { return 0; }
VECTORCORE_API int32_t vecDescribeObject(DrawingRecord*, const ObjectReference*, char*, int32_t) { return -13; }
VECTORCORE_API int32_t vecGetExtents(DrawingRecord*, double*, double*, double*, double*) { return 0; }
}
