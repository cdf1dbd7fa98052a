#pragma once

#include "probe/RasterCompare.h"
#include "support/TestSupport.h"

// Ways of running outside oracles and comparisons that spare the suite repeated work.
namespace testsupport {

// runTool for an outside oracle whose result depends only on its arguments, its standard
// input and the contents of the files its arguments name: the result (exit code, output,
// error output and the files in `outputs` that the run writes) is kept in a cache in the
// build tree and handed back when the same tool is run again on the same inputs, in this run
// or a later one. Arguments that name existing files count by their contents and file names,
// so a file written afresh into another temporary folder still finds its entry; every
// argument holding the folder of an output counts without that folder. The tool's own
// executable and the installed packages (dpkg's status) are part of the key, so an upgraded
// tool runs again. Runs that time out or crash are not kept. SCRIVET_TOOL_CACHE names
// another cache folder, or "off" to run every tool.
ToolResult runToolCached(const QString &program, const QStringList &args,
                         const QStringList &outputs = {}, int timeoutMs = 120000,
                         const QByteArray &input = {});

// The probe's raster-diff of two images (`raster-diff A B`): two binary PPM files are
// compared in this process by the probe's own comparison code, which spares a program start
// per comparison; other images go to the probe. The result reads as the probe's: exit code
// 0 with the line of figures, or 1 with "cannot read the images". Samples inside the
// `outside` boxes (x, y, w, h in pixels) are left out, as `raster-diff --outside` does.
ToolResult rasterDiff(const QString &a, const QString &b, const RasterDiffBoxes &outside = {});

} // namespace testsupport
