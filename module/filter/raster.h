// Raster delivery of a load: paints the parsed drawing into a 24-bit bitmap
// and hands it to the host's row callback one row at a time, top row first.
#pragma once

#include <cstdint>

#include "reader/reader.h"
#include "sdk/records.h"

// Paints the context's drawing into a new bitmap of the request's size, tears
// the context down (releasing the drawing), then delivers the rows.
int32_t renderToBitmap(LoadRequest* request, ParserContext* context);
// Hands every row of `bitmap` to `callback`, row height-1 first; 1 when every
// row was accepted, else the first callback result other than 1, or -1.
int32_t deliverRows(uint32_t callbackFirst, BitmapRecord* hostBitmap, BitmapRecord* bitmap,
                    RowCallback callback, uint32_t callbackLast);
