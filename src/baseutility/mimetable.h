// The MIME type of a file from its extension: the text after the last '.'
// of the path, lower-cased (A-Z only), looked up in a fixed table;
// "application/unknown" for a null path, a path whose only '.' is its first
// character or that has none, or an extension not in the table. The answer
// is a constant string.
#ifndef BASEUTILITY_MIMETABLE_H
#define BASEUTILITY_MIMETABLE_H

const char *MimeTypeOfPath(const char *path);

#endif
