#pragma once

// A singly linked list of vertex records behind a head node without payload.
// Records are linked in right after the head, so the list runs from the
// newest record to the oldest.

#include <cstdint>

#include "app/cad/CadTypes.h"

struct CadVertexNode {
    CadVertex vertex;
    CadVertexNode* next;
};

struct CadVertexList {
    int32_t count;
    CadVertexNode* head;
    CadVertexNode* cursor;
    CadVertexNode* previous;
};

// Null when memory runs out.
CadVertexList* CadVertexListCreate();
void CadVertexListDestroy(CadVertexList* list);
// Gives the new count; 0 when memory runs out.
int CadVertexListInsert(CadVertexList* list, const CadVertex& vertex);
int CadVertexListCount(const CadVertexList* list);
void CadVertexListRewind(CadVertexList* list);
// Moves the cursor on; true when it reached a record.
bool CadVertexListAdvance(CadVertexList* list);
// The cursor's record (rewinding first when there is no cursor); null while
// the cursor is on the head.
const CadVertex* CadVertexListCurrent(CadVertexList* list);
