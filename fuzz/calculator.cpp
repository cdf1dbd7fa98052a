// Calculator programs from arbitrary bytes: parse them and evaluate the result with a
// few input and output counts. The first byte chooses the counts; the rest is the text.
#include "graphics/gfx_function.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 65536)
        return 0;
    const int m = 1 + (data[0] & 3);
    const int n = 1 + ((data[0] >> 2) & 7);
    pdf_function_t *fn = pdf_function_create(4);
    fn->m = m;
    fn->n = n;
    for (int i = 0; i < m; ++i) {
        fn->domain[i][0] = -100;
        fn->domain[i][1] = 100;
    }
    for (int j = 0; j < n; ++j) {
        fn->range[j][0] = -1e6f;
        fn->range[j][1] = 1e6f;
    }
    fn->has_range = 1;
    if (pdf_calculator_parse(fn, reinterpret_cast<const char *>(data + 1), int(size - 1)) == 0) {
        const float inputs[][4] = {{0, 0, 0, 0}, {0.5f, -1, 2, 3}, {-100, 100, 1e9f, -7}};
        float out[8];
        for (const auto &in : inputs)
            pdf_function_evaluate(fn, in, m, out, n);
        // A run from every item as a block start must stay inside the program too.
        for (int start = 0; start < fn->capacity && start < 256; ++start) {
            pdf_calculator_stack_t stack;
            stack.count = 0;
            pdf_calculator_run(fn->program, fn->capacity, &stack, start);
        }
    }
    pdf_function_release(fn);
    return 0;
}
