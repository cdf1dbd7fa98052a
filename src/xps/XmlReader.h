#pragma once

// A small non-validating XML reader for the markup parts of XPS packages. It keeps elements
// and attributes only (XPS carries everything there), reads a whole zero-terminated buffer
// in one pass without recursion and reports only success or failure.

struct xml_attr_t
{
    char name[48]; // as written, prefix included, cut to 47 characters
    char *value; // owned UTF-8, entity and character references decoded
    xml_attr_t *next;
};

struct xml_node_t
{
    char name[48]; // as written, prefix included, cut to 47 characters
    xml_attr_t *attrs; // the attribute read last comes first
    xml_node_t *parent;
    xml_node_t *first_child; // children in document order
    xml_node_t *next_sibling;
    xml_node_t *last_child; // the end of the child list, for appending
};

// Deepest element nesting the reader accepts; deeper input fails the parse, so that the
// readers walking the tree never meet more levels than this.
inline constexpr int kXmlMaxDepth = 256;

// Parses length bytes (followed by a zero byte) into a tree whose first top-level element is
// returned (further ones follow through next_sibling); none on a syntax error, on nesting
// deeper than kXmlMaxDepth, or when the data hold no element. UTF-16 input with a byte-order
// mark is converted first. Alternate-content blocks of markup compatibility are resolved
// (xml_resolve_alternate_content). The caller frees the tree with xml_node_free.
xml_node_t *xml_parse_buffer(const char *data, int length);

// Replaces every alternate-content block of markup compatibility in the tree by the content
// of the branch a reader of XPS markup takes: the first Choice whose required namespaces are
// all XPS, else the Fallback, else nothing.
void xml_resolve_alternate_content(xml_node_t *root);

// The value of the first attribute of that exact name, or none.
const char *xml_node_attr(const xml_node_t *node, const char *name);

// Whether the node is an element of that exact name (none is not).
bool xml_named(const xml_node_t *node, const char *name);

// Frees the node with its attributes and descendants, and all its following siblings.
void xml_node_free(xml_node_t *node);

// Decodes the reference that starts at the "&" text points at: stores the code point and
// returns the bytes consumed ("&" alone, with 1, for anything unknown).
int xml_decode_entity(const char *text, int *codepoint);
