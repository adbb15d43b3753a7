/*
 * Maps 64-bit keys to pointers through a fixed number of buckets, each the head of a singly linked
 * chain. SetAt, Lookup and RemoveKey pick the bucket with BucketOf and walk its chain comparing
 * the full key. Nodes are carved from malloc'ed blocks by NewNode and go back to a free list on
 * removal; the blocks themselves are released only by RemoveAll, which RemoveKey calls when the
 * count reaches zero. The table does not grow with the number of entries, so chains lengthen
 * unless InitHashTable sets a larger bucket count while the map is empty.
 */
#include "baseutility/uptrmap.h"

#include <cstdlib>
#include <cstring>

#include "baseutility/upnpresult.h"

// The key is kept as two 32-bit halves; a match needs both. While a node is unused, next links it
// into the free list instead of a bucket chain.
struct UPtrMap::Node {
    Node *next;
    uint32_t keyLow;
    uint32_t keyHigh;
    void *value;
};

namespace
{

constexpr uint32_t kDefaultBucketCount = 17;

// A node block is one allocation: a chain word, then blockSize nodes.
struct BlockHeader {
    BlockHeader *next;
};

} // namespace

UPtrMap::UPtrMap(int32_t blockSize)
    : buckets_(nullptr), bucketCount_(kDefaultBucketCount), count_(0), freeList_(nullptr), blocks_(nullptr),
      blockSize_(blockSize > 0 ? blockSize : 10)
{
}

UPtrMap::~UPtrMap()
{
    RemoveAll();
}

uint32_t UPtrMap::BucketOf(uint64_t key) const
{
    // Only the low word takes part: the stack's keys are mostly small
    // pointers and counters, whose low bits below 16 carry little.
    const int32_t low = static_cast<int32_t>(static_cast<uint32_t>(key));
    // The mask drops the sign bits that the shift of a negative value brings in. Key 0x120 gives
    // 18, and with 17 buckets that is bucket 1.
    const uint32_t hash = static_cast<uint32_t>(low >> 4) & 0x0FFFFFFFu;
    return hash % bucketCount_;
}

int32_t UPtrMap::InitHashTable(uint32_t n, bool allocate)
{
    // Rebuilding the table under live entries would orphan their chains.
    if (n == 0 || count_ > 0)
        return 2;
    std::free(buckets_);
    buckets_ = nullptr;
    bucketCount_ = n;
    // Without allocate only the bucket count is recorded, and the first SetAt makes a table of
    // that size.
    if (allocate) {
        buckets_ = static_cast<Node **>(std::calloc(n, sizeof(Node *)));
        if (buckets_ == nullptr)
            return 4;
    }
    return UPNP_OK;
}

UPtrMap::Node *UPtrMap::NewNode()
{
    if (freeList_ == nullptr) {
        const size_t nodes = static_cast<size_t>(blockSize_);
        void *raw = std::malloc(sizeof(BlockHeader) + nodes * sizeof(Node));
        if (raw == nullptr)
            return nullptr;
        BlockHeader *block = static_cast<BlockHeader *>(raw);
        // Chaining the block lets RemoveAll find it later; its nodes are never freed one by one.
        block->next = static_cast<BlockHeader *>(blocks_);
        blocks_ = block;
        Node *first = reinterpret_cast<Node *>(block + 1);
        // Pushed last to first, so the block's first node is used first.
        for (size_t i = nodes; i-- > 0;) {
            first[i].next = freeList_;
            freeList_ = &first[i];
        }
    }
    Node *node = freeList_;
    freeList_ = node->next;
    node->next = nullptr;
    node->keyLow = 0;
    node->keyHigh = 0;
    node->value = nullptr;
    return node;
}

int32_t UPtrMap::SetAt(uint64_t key, void *value)
{
    const uint32_t low = static_cast<uint32_t>(key);
    const uint32_t high = static_cast<uint32_t>(key >> 32);
    if (buckets_ != nullptr) {
        for (Node *n = buckets_[BucketOf(key)]; n != nullptr; n = n->next) {
            // Keys that differ only in the high word share a bucket, so comparing the low half
            // alone would confuse 0x10 with 0x100000010.
            if (n->keyLow == low && n->keyHigh == high)
                return UPNP_OK;
        }
    } else {
        // The zeroed table makes every chain start out empty.
        buckets_ = static_cast<Node **>(std::calloc(bucketCount_, sizeof(Node *)));
        if (buckets_ == nullptr)
            return 4;
    }
    Node *node = NewNode();
    if (node == nullptr)
        return 4;
    ++count_;
    node->keyLow = low;
    node->keyHigh = high;
    node->value = value;
    const uint32_t bucket = BucketOf(key);
    // The new node becomes the head of its chain; order within a chain carries no meaning.
    node->next = buckets_[bucket];
    buckets_[bucket] = node;
    return UPNP_OK;
}

int32_t UPtrMap::Lookup(uint64_t key, void *&value) const
{
    if (buckets_ == nullptr)
        return 0;
    const uint32_t low = static_cast<uint32_t>(key);
    const uint32_t high = static_cast<uint32_t>(key >> 32);
    for (Node *n = buckets_[BucketOf(key)]; n != nullptr; n = n->next) {
        if (n->keyLow == low && n->keyHigh == high) {
            value = n->value;
            return 1;
        }
    }
    return 0;
}

int32_t UPtrMap::RemoveKey(uint64_t key)
{
    if (buckets_ == nullptr)
        return 0;
    const uint32_t low = static_cast<uint32_t>(key);
    const uint32_t high = static_cast<uint32_t>(key >> 32);
    // link addresses whichever pointer leads to n, the bucket head or the previous node's next, so
    // unlinking needs no special case for the first node.
    Node **link = &buckets_[BucketOf(key)];
    for (Node *n = *link; n != nullptr; link = &n->next, n = n->next) {
        if (n->keyLow == low && n->keyHigh == high) {
            *link = n->next;
            n->next = freeList_;
            freeList_ = n;
            --count_;
            // RemoveAll also frees the block that holds n, so n must not be touched after this.
            // The bucket count survives for the next insertion.
            if (count_ == 0)
                RemoveAll();
            return 1;
        }
    }
    return 0;
}

UPtrMap::Position UPtrMap::GetStartPosition() const
{
    return count_ > 0 ? -1 : 0;
}

// Finds the following node before returning the current entry, so the caller may remove the entry
// just returned and go on. Removing the entry that position now points to would leave position at
// a recycled node. At position 0 key and value are not written.
void UPtrMap::GetNextAssoc(Position &position, uint64_t &key, void *&value) const
{
    Node *node = nullptr;
    if (position == -1) {
        for (uint32_t b = 0; buckets_ != nullptr && b < bucketCount_ && node == nullptr; ++b)
            node = buckets_[b];
    } else {
        node = reinterpret_cast<Node *>(position);
    }
    if (node == nullptr) {
        position = 0;
        return;
    }
    Node *next = node->next;
    if (next == nullptr) {
        const uint64_t nodeKey = (static_cast<uint64_t>(node->keyHigh) << 32) | node->keyLow;
        // The chain has ended, so the search goes on with the next non-empty bucket; if there is
        // none, next stays null and position becomes 0.
        for (uint32_t b = BucketOf(nodeKey) + 1; b < bucketCount_ && next == nullptr; ++b)
            next = buckets_[b];
    }
    position = reinterpret_cast<Position>(next);
    key = (static_cast<uint64_t>(node->keyHigh) << 32) | node->keyLow;
    value = node->value;
}

void UPtrMap::RemoveAll()
{
    std::free(buckets_);
    buckets_ = nullptr;
    BlockHeader *block = static_cast<BlockHeader *>(blocks_);
    while (block != nullptr) {
        // The link lies inside the block, so it is read before the block is freed.
        BlockHeader *next = block->next;
        std::free(block);
        block = next;
    }
    blocks_ = nullptr;
    // The free nodes lay in the blocks just released, so the list must be emptied with them.
    freeList_ = nullptr;
    count_ = 0;
}
