/*
 * Implements an intrusive circular list and a ring of pointer and length pairs. List insertions go
 * through one helper that splices a node between two neighbours, so a head must first be made to
 * point at itself. The ring keeps its values and lengths in two parallel arrays under shared read
 * and write indexes, with a separate count telling full from empty.
 */
#include "main/gui/gui_list.h"

#include "main/timerd/gui_log.h"

#include <cstdlib>

namespace {

// Expects prev and next to be neighbours, or both the head when the list is empty; the node's old
// links are overwritten, so it must not still sit in another list.
void link(GuiListNode* node, GuiListNode* prev, GuiListNode* next)
{
    next->prev = node;
    node->next = next;
    node->prev = prev;
    prev->next = node;
}

}  // namespace

void gui_list_init(GuiListNode* head)
{
    head->prev = head;
    head->next = head;
}

void gui_list_add(GuiListNode* node, GuiListNode* head)
{
    link(node, head, head->next);
}

void gui_list_add_tail(GuiListNode* node, GuiListNode* head)
{
    link(node, head->prev, head);
}

void gui_list_del(GuiListNode* node)
{
    node->prev->next = node->next;
    node->next->prev = node->prev;
}

void gui_list_del_init(GuiListNode* node)
{
    gui_list_del(node);
    gui_list_init(node);
}

int32_t gui_list_replace(GuiListNode* old, GuiListNode* newNode)
{
    if (gui_list_empty(old) != 0) {
        gui_list_init(newNode);
        return 1;
    }
    // Old's links are still intact here, so both neighbours can be reached through them; resetting
    // old any earlier would lose them.
    newNode->next = old->next;
    newNode->next->prev = newNode;
    newNode->prev = old->prev;
    newNode->prev->next = newNode;
    gui_list_init(old);
    return 0;
}

void gui_list_move(GuiListNode* node, GuiListNode* head)
{
    gui_list_del(node);
    gui_list_add(node, head);
}

void gui_list_move_tail(GuiListNode* node, GuiListNode* head)
{
    gui_list_del(node);
    gui_list_add_tail(node, head);
}

int32_t gui_list_empty(const GuiListNode* head)
{
    return head->next == head ? 1 : 0;
}

GuiRing* gui_ring_malloc(uint16_t num)
{
    auto* ring = static_cast<GuiRing*>(calloc(1, sizeof(GuiRing)));
    if (ring == nullptr) {
        DBG_MOD_ERR(gGuiDbg, "malloc ringbuf failed! size:%d", static_cast<int>(sizeof(GuiRing)));
        return nullptr;
    }
    ring->ptrs = static_cast<uintptr_t*>(calloc(num, sizeof(uintptr_t)));
    ring->lens = static_cast<uint32_t*>(calloc(num, sizeof(uint32_t)));
    // A zero count is refused because enqueue and dequeue take indexes modulo num. The ring came
    // from calloc, so an array that was not obtained is null and harmless to free.
    if (num == 0 || ring->ptrs == nullptr || ring->lens == nullptr) {
        DBG_MOD_ERR(gGuiDbg, "malloc buf failed! num:%d", num);
        gui_ring_free(ring);
        return nullptr;
    }
    ring->num = num;
    return ring;
}

void gui_ring_free(GuiRing* ring)
{
    if (ring == nullptr) {
        return;
    }
    // Frees the ring's own arrays only; whatever the queued values point to stays with the caller.
    free(ring->ptrs);
    free(ring->lens);
    free(ring);
}

int32_t gui_ring_isFull(const GuiRing* ring)
{
    return ring != nullptr && ring->count == ring->num ? 1 : 0;
}

int32_t gui_ring_isEmpty(const GuiRing* ring)
{
    return ring == nullptr || ring->count == 0 ? 1 : 0;
}

uint16_t gui_ring_getCount(const GuiRing* ring)
{
    return ring == nullptr ? 0 : ring->count;
}

void gui_ring_enqueue(GuiRing* ring, uintptr_t ptr, uint32_t len)
{
    if (ring == nullptr || ptr == 0) {
        DBG_MOD_ERR(gGuiDbg, "param error!");
        return;
    }
    if (ring->count == ring->num) {
        return;
    }
    ring->ptrs[ring->write] = ptr;
    ring->lens[ring->write] = len;
    // With num 4, writing slot 3 moves the index to (3 + 1) % 4 = 0.
    ring->write = static_cast<uint16_t>((ring->write + 1) % ring->num);
    ++ring->count;
}

uint32_t gui_ring_dequeue(GuiRing* ring, uintptr_t* ptr)
{
    if (ring == nullptr || ptr == nullptr) {
        DBG_MOD_ERR(gGuiDbg, "param error!");
        return 0;
    }
    if (ring->count == 0) {
        return 0;
    }
    *ptr = ring->ptrs[ring->read];
    const uint32_t len = ring->lens[ring->read];
    ring->read = static_cast<uint16_t>((ring->read + 1) % ring->num);
    --ring->count;
    return len;
}
