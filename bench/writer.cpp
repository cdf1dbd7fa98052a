// The writer's number formats, which every content stream, dictionary and font writes through:
// a page of path coordinates (content format), dictionary numbers, integers, hex glyph codes
// and the matrix operator, each over a fixed spread of values, plus appending them to a page
// stream.
#include "writer/PdfByteStream.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

// Coordinates as a drawing holds them: small and large, negative, with few and many digits.
std::vector<double> values()
{
    std::vector<double> v;
    v.reserve(4096);
    unsigned seed = 12345;
    for (int i = 0; i < 4096; ++i) {
        seed = seed * 1103515245u + 12345u;
        const double unit = double(seed >> 8) / double(1u << 24);
        switch (i % 4) {
        case 0:
            v.push_back(unit * 612.0);
            break;
        case 1:
            v.push_back(-unit * 10.0);
            break;
        case 2:
            v.push_back(unit * 0.01);
            break;
        default:
            v.push_back(double(int(unit * 1000)));
            break;
        }
    }
    return v;
}

template<char *(*Format)(double, char *)> void formatReal(benchmark::State &state)
{
    const std::vector<double> v = values();
    char buffer[256];
    size_t bytes = 0;
    for (auto _ : state) {
        for (double x : v)
            bytes += strlen(Format(x, buffer));
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(v.size()));
}

void contentNumber(benchmark::State &state)
{
    formatReal<formatContentNumber>(state);
}
BENCHMARK(contentNumber);

void dictNumber(benchmark::State &state)
{
    formatReal<formatDictNumber>(state);
}
BENCHMARK(dictNumber);

void integers(benchmark::State &state)
{
    char buffer[256];
    size_t bytes = 0;
    for (auto _ : state) {
        for (int n = -2048; n < 2048; ++n)
            bytes += strlen(formatInteger(n * 977, buffer));
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 4096);
}
BENCHMARK(integers);

void hexCodes(benchmark::State &state)
{
    char buffer[256];
    size_t bytes = 0;
    for (auto _ : state) {
        for (int n = 0; n < 4096; ++n) {
            bytes += strlen(formatHex4(n * 13, buffer));
            bytes += strlen(formatHex2(n & 0xff, buffer));
        }
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 8192);
}
BENCHMARK(hexCodes);

void matrixOperator(benchmark::State &state)
{
    const std::vector<double> v = values();
    qsizetype bytes = 0;
    for (auto _ : state) {
        for (size_t i = 0; i + 6 <= v.size(); i += 6)
            bytes += pdfMatrixOperator(float(v[i]), float(v[i + 1]), float(v[i + 2]),
                                       float(v[i + 3]), float(v[i + 4]), float(v[i + 5]))
                         .size();
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(v.size() / 6));
}
BENCHMARK(matrixOperator);

// A path of 4,096 points appended to a page stream, as the writer writes a shape.
void pagePath(benchmark::State &state)
{
    const std::vector<double> v = values();
    for (auto _ : state) {
        PdfByteStream page;
        for (size_t i = 0; i + 2 <= v.size(); i += 2)
            page.appendNumber(v[i]).appendNumber(v[i + 1]).appendLiteral("l\n");
        benchmark::DoNotOptimize(page.bytes().size());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(v.size() / 2));
}
BENCHMARK(pagePath);

} // namespace
