// The content helper's search: the criteria it understands and the records
// that answer them.
#include "baseutility/dmshelper.h"

#include <strings.h>

#include <climits>
#include <cstdio>
#include <cstring>

#include "baseutility/logprinter.h"
#include "baseutility/upnpresult.h"
#include "baseutility/ustring.h"
#include "runtime/mmemory.h"

#include "baseutility/dmshelperinternal.h"

using namespace dmshelper_internal;

namespace
{

// ---- Search criteria ------------------------------------------------

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
}

// Length of token when text at pos begins with it, ignoring case; else 0.
size_t Match(const char *text, size_t pos, size_t length, const char *token)
{
    // length is the end index within text, not the number of characters left, so pos must not be
    // greater than it: the unsigned subtraction below would wrap.
    size_t n = std::strlen(token);
    if (length - pos < n || ::strncasecmp(text + pos, token, n) != 0)
        return 0;
    return n;
}

} // namespace

// ---- Search ------------------------------------------------------------

int32_t Dms_helper_ParseSearchCriteria(const char *criteria, int32_t *mask)
{
    // Turns the criteria into a bit mask of wanted classes with a small state machine that goes
    // left to right over the text. Null or blank criteria succeed with mask 0, which the search
    // answers with an empty result.
    if (!mask)
        return UPNP_E_GENERAL;
    *mask = 0;
    if (!criteria)
        return 0;
    // The kind of token that must come next. A term runs from kProperty through an operator to
    // kValue or kBoolean, and then kLogical may lead back to kProperty for a second term.
    enum Expect { kProperty, kClassOperator, kReferenceOperator, kValue, kBoolean, kLogical };
    enum Combine { kFirst, kAnd, kOr };
    const size_t length = std::strlen(criteria);
    Expect expect = kProperty;
    Combine combine = kFirst;
    bool logicalSeen = false;
    bool reference = false;
    bool negated = false;
    int32_t running = 0;
    bool haveTerm = false;

    // Folds a finished term into the running mask and makes a logical operator the next thing
    // expected. For audio "or" video, the first call stores the audio bit and the second adds the
    // video bit; with "and" the two have no bit in common and the mask becomes 0.
    auto complete = [&](int32_t term) {
        if (!haveTerm || combine == kFirst)
            running = term;
        else if (combine == kAnd)
            running &= term;
        else
            running |= term;
        haveTerm = true;
        expect = kLogical;
    };

    size_t pos = 0;
    while (pos < length) {
        char c = criteria[pos];
        if (IsBlank(c)) {
            ++pos;
            continue;
        }
        // Parentheses are accepted only as the very first or very last character of the text,
        // where they are skipped without being paired. Anywhere else, even behind a leading blank,
        // they make the criteria bad.
        if (c == '(' || c == ')') {
            if (pos != 0 && pos != length - 1)
                return UPNP_E_BAD_SEARCH_CRITERIA;
            ++pos;
            continue;
        }
        size_t n = 0;
        switch (expect) {
        case kProperty:
            if ((n = Match(criteria, pos, length, "upnp:class")) != 0) {
                reference = false;
                expect = kClassOperator;
            } else if ((n = Match(criteria, pos, length, "@refId")) != 0) {
                reference = true;
                expect = kReferenceOperator;
            } else {
                return UPNP_E_BAD_SEARCH_CRITERIA;
            }
            break;
        case kClassOperator: {
            static const struct {
                const char *token;
                bool negated;
            } kOperators[] = {
                {"!=", true},           {"=", false}, {"contains", false}, {"doesNotContain", true},
                {"derivedfrom", false},
            };
            for (const auto &op : kOperators) {
                if ((n = Match(criteria, pos, length, op.token)) != 0) {
                    negated = op.negated;
                    expect = kValue;
                    break;
                }
            }
            // "exists" is tried after the comparison operators because it leads to a different
            // state: true or false must follow instead of a quoted class.
            if (n == 0) {
                if ((n = Match(criteria, pos, length, "exists")) == 0)
                    return UPNP_E_BAD_SEARCH_CRITERIA;
                expect = kBoolean;
            }
            break;
        }
        case kReferenceOperator:
            if ((n = Match(criteria, pos, length, "exists")) == 0)
                return UPNP_E_BAD_SEARCH_CRITERIA;
            expect = kBoolean;
            break;
        case kValue: {
            if (c != '"')
                return UPNP_E_BAD_SEARCH_CRITERIA;
            const char *close = std::strchr(criteria + pos + 1, '"');
            // An unterminated value is malformed criteria like any other.
            if (!close || close == criteria + pos + 1)
                return UPNP_E_BAD_SEARCH_CRITERIA;
            const size_t textLength = static_cast<size_t>(close - (criteria + pos + 1));
            static const struct {
                const char *prefix;
                int32_t bit;
            } kClasses[] = {
                {"object.item.audioItem", DMS_CLASS_AUDIO},
                {"object.item.videoItem", DMS_CLASS_VIDEO},
                {"object.item.imageItem", DMS_CLASS_IMAGE},
                {"object.container", DMS_CLASS_CONTAINER},
            };
            int32_t bit = 0;
            for (const auto &k : kClasses) {
                // The end index passed here is that of the closing quote, so a prefix cannot match
                // beyond the value. Only the beginning is compared:
                // "object.item.audioItem.musicTrack" counts as audio.
                if (Match(criteria, pos + 1, pos + 1 + textLength, k.prefix) != 0) {
                    bit = k.bit;
                    break;
                }
            }
            if (bit == 0)
                return UPNP_E_BAD_SEARCH_CRITERIA;
            // A negated operator selects the classes other than the named one, so != with the
            // audio class leaves the remaining bits of DMS_CLASS_ALL.
            complete(negated ? (DMS_CLASS_ALL & ~bit) : bit);
            // Steps over the text and both of its quotes: "object.item.audioItem" has 21
            // characters, so n is 23.
            n = textLength + 2;
            break;
        }
        case kBoolean: {
            bool isTrue = false;
            if ((n = Match(criteria, pos, length, "true")) != 0)
                isTrue = true;
            else if ((n = Match(criteria, pos, length, "false")) == 0)
                return UPNP_E_BAD_SEARCH_CRITERIA;
            // No object of this tree is a reference.
            bool all = reference ? !isTrue : isTrue;
            // A boolean term matches everything or nothing: "upnp:class exists true" and "@refId
            // exists false" give the full mask, their opposites give 0.
            complete(all ? DMS_CLASS_ALL : 0);
            break;
        }
        case kLogical:
            if ((n = Match(criteria, pos, length, "and")) != 0)
                combine = kAnd;
            else if ((n = Match(criteria, pos, length, "or")) != 0)
                combine = kOr;
            else
                return UPNP_E_BAD_SEARCH_CRITERIA;
            // One logical operator is the limit, so the criteria hold two terms at most and no
            // precedence between "and" and "or" has to be settled.
            if (logicalSeen)
                return UPNP_E_BAD_SEARCH_CRITERIA;
            logicalSeen = true;
            expect = kProperty;
            break;
        }
        // The branches that reach this point have set n to the length of a matched token, which is
        // never 0, so the loop moves forward on each round.
        pos += n;
    }
    *mask = running;
    return 0;
}

// Moves moreCount records to the end of *records by copying their bytes. On success the contents
// belong to the new array, so the caller releases just the bare array behind more. On failure
// nothing has moved and the caller still owns both arrays with their contents.
int32_t Dms_helper_AppendObjects(MediaRecord **records, int32_t *count, const MediaRecord *more,
                                 int32_t moreCount)
{
    if (!records || !count)
        return UPNP_E_GENERAL;
    if (moreCount <= 0)
        return 0;
    // Keeps the sum of the two counts within int32_t before it is used as an allocation size.
    if (*count > INT32_MAX - moreCount)
        return UPNP_E_GENERAL;
    // The joined array is allocated before the old one is released, so running out of memory
    // leaves *records and *count as they were.
    MediaRecord *array = NewRecords(*count + moreCount);
    if (!array)
        return UPNP_E_GENERAL;
    if (*count > 0)
        std::memcpy(static_cast<void *>(array), *records, sizeof(MediaRecord) * static_cast<size_t>(*count));
    std::memcpy(static_cast<void *>(array + *count), more,
                sizeof(MediaRecord) * static_cast<size_t>(moreCount));
    MMemFree(kHeap, *records);
    *records = array;
    *count += moreCount;
    return 0;
}

// Collects records from the front of the tree until start plus count of them are present, then
// hands out the part from start on. Nothing is remembered between calls, so a later page repeats
// the walk from the beginning.
int32_t Dms_helper_BrowseAllDescendants(const char *containerId, int32_t start, MediaRecord **records,
                                        int32_t *count, int32_t *total)
{
    UPNP_FUNC_TRACER();
    if (!records || !count || !total)
        return UPNP_E_GENERAL;
    *records = nullptr;
    // A negative start stands for an unsigned index beyond any collection.
    if (start < 0)
        return AnswerNothing(records, count, total, 0, 0);
    // Added in 64 bits because a large start plus the count may not fit 32. With start 20 and
    // count 10, the walk needs 30 records.
    int64_t wanted64 = static_cast<int64_t>(start) + (*count > 0 ? *count : kDmsDefaultCount);
    int32_t wanted = Clamp32(wanted64);

    MediaRecord *collection = nullptr;
    // Goes in as the number wanted and comes back as the number delivered; from then on it is the
    // length of collection.
    int32_t size = wanted;
    int32_t ignored = 0;
    if (Dms_helper_BrowseDispatch(containerId, DMS_BROWSE_DIRECT_CHILDREN, 0, &collection, &size, &ignored) !=
        0)
        return AnswerNothing(records, count, total, 0, UPNP_E_GENERAL);
    if (!collection)
        size = 0;
    // From here on wanted is the number still missing: 30 wanted and 4 received leave 26.
    wanted -= size;

    // Containers appended later are walked later: breadth first.
    for (int32_t i = 0; wanted > 0 && i < size; ++i) {
        // Only records with nType 0 are opened. Their children are appended to the same collection
        // and raise size, so the loop reaches them too, until enough records are there or no
        // container is left.
        if (collection[i].nType != 0)
            continue;
        MediaRecord *children = nullptr;
        int32_t n = wanted;
        // A container that cannot be browsed is passed over, and the walk goes on with what it
        // has.
        if (Dms_helper_BrowseDispatch(collection[i].szObjectId, DMS_BROWSE_DIRECT_CHILDREN, 0, &children, &n,
                                      &ignored) != 0)
            continue;
        if (!children || n <= 0) {
            Dms_helper_FreeObjects(children, 0);
            continue;
        }
        // collection may point to a new array afterwards, so no pointer into the old one may be
        // kept across this call.
        if (Dms_helper_AppendObjects(&collection, &size, children, n) != 0) {
            Dms_helper_FreeObjects(children, n);
            Dms_helper_FreeObjects(collection, size);
            return AnswerNothing(records, count, total, 0, UPNP_E_GENERAL);
        }
        // Frees the array alone; the contents of the records now belong to collection, and
        // Dms_helper_FreeObjects would release them there as well.
        MMemFree(kHeap, children);
        wanted -= n;
    }

    if (start == 0) {
        *records = collection;
        *count = collection ? size : 0;
    } else if (start >= size) {
        Dms_helper_FreeObjects(collection, size);
        *count = 0;
    } else {
        // The caller gets an array that begins at start. With start 20 and 27 records collected,
        // it holds the last 7.
        MediaRecord *window = NewRecords(size - start);
        if (!window) {
            Dms_helper_FreeObjects(collection, size);
            return AnswerNothing(records, count, total, 0, UPNP_E_GENERAL);
        }
        std::memcpy(static_cast<void *>(window), collection + start,
                    sizeof(MediaRecord) * static_cast<size_t>(size - start));
        // Passing start as the count releases the contents of the skipped records and the array,
        // but not the contents of the tail, which moved to window.
        Dms_helper_FreeObjects(collection, start);
        *records = window;
        *count = size - start;
    }
    *total = 0;
    // The total stays 0 even when records are returned, because the walk stops once it has enough
    // and does not learn how many there are.
    return 0;
}

int32_t Dms_helper_SearchMediaObject(const char *containerId, const StringPair *criteria, int32_t start,
                                     MediaRecord **records, int32_t *count, int32_t *total)
{
    if (!records || !count || !total)
        return UPNP_E_GENERAL;
    *records = nullptr;
    // The first string of the pair is the search text, the second the sort order, which is only
    // logged here.
    const char *search = criteria ? criteria->first.c_str() : nullptr;
    const char *sort = criteria ? criteria->second.c_str() : nullptr;
    UPNP_LOG_DEBUG("search criteria: %s", search ? search : "");
    UPNP_LOG_DEBUG("sort criteria: %s", sort ? sort : "");

    int32_t mask = 0;
    int32_t rc = Dms_helper_ParseSearchCriteria(search, &mask);
    if (rc != 0)
        return AnswerNothing(records, count, total, 0, rc);
    // Criteria that can match nothing are a success with no records, decided before the container
    // id is looked at.
    if (mask == 0)
        return AnswerNothing(records, count, total, 0, 0);
    // Only one single class or all classes together can be answered. A mix such as audio "or"
    // video parses well but is refused here.
    if (mask != DMS_CLASS_AUDIO && mask != DMS_CLASS_VIDEO && mask != DMS_CLASS_IMAGE &&
        mask != DMS_CLASS_CONTAINER && mask != DMS_CLASS_ALL)
        return AnswerNothing(records, count, total, 0, UPNP_E_BAD_SEARCH_CRITERIA);

    if (!containerId)
        return AnswerNothing(records, count, total, 0, UPNP_E_GENERAL);
    // The root "0" is searchable without further checks. Another id must parse, or the search
    // fails; if it parses but its path is not in the list below, the answer is empty and
    // successful.
    if (std::strcmp(containerId, "0") != 0) {
        char *path = nullptr;
        char typeCharacter = 0;
        if (Dms_helper_ParseObjectId(containerId, &path, &typeCharacter) != 0)
            return AnswerNothing(records, count, total, 0, UPNP_E_GENERAL);
        static const char *const kSearchable[] = {"1", "101", "2", "201", "3", "301"};
        bool searchable = false;
        for (const char *s : kSearchable)
            searchable = searchable || std::strcmp(s, path) == 0;
        // The path text belongs to this function and is released before either way out.
        MM_helper_FreeText(path);
        if (!searchable)
            return AnswerNothing(records, count, total, 0, 0);
    }

    // For a single class the container id has served only as a gate: a search for audio in "2"
    // still lists the audio items under "101". Only the search for all classes starts its walk at
    // the given container.
    switch (mask) {
    case DMS_CLASS_AUDIO:
        return Browse_Audio_Items(DMS_CATEGORY_ALL, nullptr, "101", start, records, count, total);
    case DMS_CLASS_VIDEO:
        return Browse_video_Items(DMS_CATEGORY_ALL, nullptr, "201", start, records, count, total);
    case DMS_CLASS_IMAGE:
        return Browse_image_Items(DMS_CATEGORY_ALL, nullptr, "301", start, records, count, total);
    case DMS_CLASS_CONTAINER:
        // BrowseRoot gets a definite number of records to return, so a count of zero is replaced
        // first.
        if (*count == 0)
            *count = kDmsDefaultCount;
        return BrowseRoot(DMS_BROWSE_DIRECT_CHILDREN, start, records, count, total);
    default:
        return Dms_helper_BrowseAllDescendants(containerId, start, records, count, total);
    }
}
