#pragma once

#include "support/TestSupport.h"

#include <QtGlobal>

// A fixed sample of the corpus, split into shards so that CTest runs them side by side:
// one file in SCRIVET_CORPUS_STRIDE (default 16) below the folder, dealt round-robin.
namespace corpussample {

inline int stride()
{
    return testsupport::corpusStride();
}

inline QStringList shard(const QString &sub, int index, int shards,
                         const QStringList &patterns = {"*.pdf"})
{
    const QStringList all = testsupport::corpusFiles(sub, patterns);
    QStringList out;
    const int step = stride();
    int k = 0;
    for (qsizetype i = 0; i < all.size(); i += step, ++k)
        if (k % shards == index)
            out << all.at(i);
    return out;
}

} // namespace corpussample
