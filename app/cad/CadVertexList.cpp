/*
 * Keeps vertices in a singly linked list whose head node carries no payload, so inserting needs no
 * special case for an empty list. Reading goes through one shared cursor: a rewind parks it on the
 * head, an advance moves it onto a record, and the current record is then read from it.
 */
#include "app/cad/CadVertexList.h"

#include <new>

CadVertexList* CadVertexListCreate() {
    auto* list = new (std::nothrow) CadVertexList{};
    if (!list) return nullptr;
    list->head = new (std::nothrow) CadVertexNode{};
    if (!list->head) {
        delete list;
        return nullptr;
    }
    return list;
}

void CadVertexListDestroy(CadVertexList* list) {
    if (!list) return;
    for (CadVertexNode* n = list->head; n;) {
        CadVertexNode* next = n->next;
        delete n;
        n = next;
    }
    delete list;
}

int CadVertexListInsert(CadVertexList* list, const CadVertex& vertex) {
    if (!list) return 0;
    auto* node = new (std::nothrow) CadVertexNode{vertex, list->head->next};
    if (!node) return 0;
    list->head->next = node;
    return ++list->count;
}

int CadVertexListCount(const CadVertexList* list) { return list ? list->count : 0; }

void CadVertexListRewind(CadVertexList* list) {
    if (!list) return;
    list->cursor = list->previous = list->head;
}

bool CadVertexListAdvance(CadVertexList* list) {
    if (!list) return false;
    // A null cursor means a fresh list or one walked past its end, so this advance starts again at
    // the newest record.
    if (!list->cursor) CadVertexListRewind(list);
    list->previous = list->cursor;
    list->cursor = list->cursor->next;
    return list->cursor && list->count != 0;
}

const CadVertex* CadVertexListCurrent(CadVertexList* list) {
    if (!list) return nullptr;
    if (!list->cursor) CadVertexListRewind(list);
    return list->cursor == list->head ? nullptr : &list->cursor->vertex;
}
