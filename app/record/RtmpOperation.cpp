/*
 * Builds a heap-allocated operation record holding its own copy of the source bytes, giving null
 * rather than throwing when memory runs out.
 */
#include "app/record/RtmpOperation.h"

#include <cstring>
#include <new>

RtmpOperation* RtmpOperation::Make(int iType, uint32_t dwTimeStamp, uint32_t dwCreateTime, int iLen,
                                   const uint8_t* pSrc, int iDataLen) {
    auto* op = new (std::nothrow) RtmpOperation;
    if (!op) return nullptr;
    op->iType = iType;
    op->dwTimeStamp = dwTimeStamp;
    op->dwCreateTime = dwCreateTime;
    // Independent of iDataLen: a start record keeps its publish flag here while its data is the
    // URL.
    op->iLen = iLen;
    if (pSrc && iDataLen > 0) {
        op->pData = new (std::nothrow) uint8_t[static_cast<size_t>(iDataLen)];
        if (!op->pData) {
            delete op;
            return nullptr;
        }
        std::memcpy(op->pData, pSrc, static_cast<size_t>(iDataLen));
    }
    return op;
}
