// UPtrMap: a small chained hash map from a 64-bit key to a pointer. Nodes come
// in blocks of blockSize and are recycled through a free list; the bucket
// table is made on first insertion and everything is released when the last
// entry goes. The map owns no values. Not locked: the owner's lock guards it.
#ifndef BASEUTILITY_UPTRMAP_H
#define BASEUTILITY_UPTRMAP_H

#include <cstdint>

class UPtrMap
{
public:
    // Iteration position: -1 before the first entry, 0 after the last,
    // otherwise the address of the next node.
    typedef intptr_t Position;

    explicit UPtrMap(int32_t blockSize = 10);
    ~UPtrMap();

    UPtrMap(const UPtrMap &) = delete;
    UPtrMap &operator=(const UPtrMap &) = delete;

    // Frees the bucket table and sets the bucket count; with allocate, makes a
    // zeroed table of n buckets. 0; 2 for n = 0 or a map that holds entries
    // (nothing changes); 4 when the table cannot be allocated (the map is then
    // left without a table and makes one on the next SetAt).
    int32_t InitHashTable(uint32_t n, bool allocate = true);

    // Inserts the key when absent (a present key keeps its first value);
    // 0, or 4 when no node or table can be had.
    int32_t SetAt(uint64_t key, void *value);
    // 1 and the value when present, else 0.
    int32_t Lookup(uint64_t key, void *&value) const;
    // 1 when removed, 0 when absent.
    int32_t RemoveKey(uint64_t key);

    // -1 when the map holds entries, else 0.
    Position GetStartPosition() const;
    // Returns the entry at position and moves position on (0 after the last).
    void GetNextAssoc(Position &position, uint64_t &key, void *&value) const;

    void RemoveAll();
    int32_t GetCount() const { return count_; }
    uint32_t GetBucketCount() const { return bucketCount_; }

private:
    struct Node;
    uint32_t BucketOf(uint64_t key) const;
    Node *NewNode();

    Node **buckets_;
    uint32_t bucketCount_;
    int32_t count_;
    Node *freeList_;
    void *blocks_;
    int32_t blockSize_;
};

#endif // BASEUTILITY_UPTRMAP_H
