#pragma once

// PDF functions: m inputs to n outputs, of type 0 (sampled), 2 (exponential),
// 3 (stitching) or 4 (PostScript calculator). Counted: pdf_function_release drops one
// reference.

inline constexpr int pdf_function_max_io = 32;

// Operator numbers of the calculator, in the sorted order of their names, then the three
// structural ones.
enum pdf_calculator_op : int {
    PDF_OP_ABS,
    PDF_OP_ADD,
    PDF_OP_AND,
    PDF_OP_ATAN,
    PDF_OP_BITSHIFT,
    PDF_OP_CEILING,
    PDF_OP_COPY,
    PDF_OP_COS,
    PDF_OP_CVI,
    PDF_OP_CVR,
    PDF_OP_DIV,
    PDF_OP_DUP,
    PDF_OP_EQ,
    PDF_OP_EXCH,
    PDF_OP_EXP,
    PDF_OP_FALSE,
    PDF_OP_FLOOR,
    PDF_OP_GE,
    PDF_OP_GT,
    PDF_OP_IDIV,
    PDF_OP_INDEX,
    PDF_OP_LE,
    PDF_OP_LN,
    PDF_OP_LOG,
    PDF_OP_LT,
    PDF_OP_MOD,
    PDF_OP_MUL,
    PDF_OP_NE,
    PDF_OP_NEG,
    PDF_OP_NOT,
    PDF_OP_OR,
    PDF_OP_POP,
    PDF_OP_ROLL,
    PDF_OP_ROUND,
    PDF_OP_SIN,
    PDF_OP_SQRT,
    PDF_OP_SUB,
    PDF_OP_TRUE,
    PDF_OP_TRUNCATE,
    PDF_OP_XOR,
    PDF_OP_IF,
    PDF_OP_IFELSE,
    PDF_OP_RETURN,
    PDF_OP_COUNT
};

// The operator names 0 to 39, sorted, for lookups by name.
extern const char *const pdf_calculator_op_names[PDF_OP_IF];
// The operator number of a name among 0 to 39, or -1.
int pdf_calculator_lookup(const char *name);

enum pdf_calculator_item_kind : int {
    PDF_ITEM_INT = 1,
    PDF_ITEM_REAL = 2,
    PDF_ITEM_OPERATOR = 3,
    PDF_ITEM_INDEX = 4, // program index, the operand of if and ifelse
};

// One program item. A conditional at index i: item i is if or ifelse; for ifelse item
// i + 1 holds the start of the second block; item i + 2 the start of the first block
// (i + 4); item i + 3 the index after the construct. Every block ends with return.
struct pdf_calculator_item_t
{
    int kind;
    union {
        int i;
        float f;
    } value;
};

enum pdf_calculator_value_kind : int {
    PDF_CALC_BOOL = 0,
    PDF_CALC_INT = 1,
    PDF_CALC_REAL = 2,
};

struct pdf_calculator_value_t
{
    int kind;
    union {
        int i;
        float f;
    } value;
};

// The calculator's operand stack: a push onto 99 entries is dropped.
inline constexpr int pdf_calculator_stack_size = 100;
struct pdf_calculator_stack_t
{
    pdf_calculator_value_t items[pdf_calculator_stack_size];
    int count;
};

struct pdf_function_t
{
    int refs;
    int type;
    int m;
    int n;
    float domain[pdf_function_max_io][2];
    float range[pdf_function_max_io][2];
    int has_range;

    // Sampled.
    int bps;
    int size[pdf_function_max_io];
    float encode[pdf_function_max_io][2];
    float decode[pdf_function_max_io][2];
    float *samples; // n * size0 * size1 * ..., scaled to 0..1, the output varying fastest

    // Exponential.
    float exponent;
    float c0[pdf_function_max_io];
    float c1[pdf_function_max_io];

    // Stitching.
    int k;
    pdf_function_t **funcs; // k functions, one reference each
    float *bounds; // k - 1
    float *stitch_encode; // 2k

    // Calculator.
    pdf_calculator_item_t *program;
    int capacity; // items allocated; items never written read as zero (kind 0)
};

// A zeroed record with one reference and the given type.
pdf_function_t *pdf_function_create(int type);
void pdf_function_release(pdf_function_t *fn);

// Allocates the sample table for n outputs and size[0 .. m-1]; false (logged, nothing
// allocated) when a size is not positive or the table is larger than a sampled function
// may be.
bool pdf_function_alloc_samples(pdf_function_t *fn);
long long pdf_function_sample_count(const pdf_function_t *fn);
// Allocates the k subfunction slots (none yet), k - 1 bounds and 2k encode values.
bool pdf_function_alloc_stitching(pdf_function_t *fn, int k);

// Makes room for program item `index`: the program grows by 64 items at a time; new items
// are zero. False when the index is negative or the program would be too long.
bool pdf_function_grow_program(pdf_function_t *fn, int index);

// Sets the outputs to 0, then evaluates when the counts match the function's m and n.
void pdf_function_evaluate(const pdf_function_t *fn, const float *in, int inCount, float *out,
                           int outCount);

// Runs a calculator program from `start` until the end of that block.
void pdf_calculator_run(const pdf_calculator_item_t *program, int capacity,
                        pdf_calculator_stack_t *stack, int start);

// Parses the text of a calculator program ("{ ... }") into fn's program. 0, or -1 for an
// unknown word, a misplaced block, unbalanced braces or blocks nested too deeply.
int pdf_calculator_parse(pdf_function_t *fn, const char *text, int length);

// Parses one block whose opening brace has been read: the items from text[*offset] up to
// and including its closing brace go to fn's program from index *pc on. Both are advanced.
// depth counts the blocks around this one. 0, or -1 as above.
int pdf_calculator_parse_block(pdf_function_t *fn, const char *text, int length, int *offset,
                               int *pc, int depth);

// Deepest nesting of blocks that programs may have.
inline constexpr int pdf_calculator_max_depth = 64;
