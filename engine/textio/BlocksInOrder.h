// formatBlocksInOrder: a long text formatted in blocks on worker threads and
// consumed in block order on the calling thread.
//
// For a text whose blocks can be formatted independently of each other (the
// rows of the cofactor file): `workers` threads each take the next block not
// yet taken and format it into a string of their own, while the calling
// thread hands the finished blocks, strictly in block order, to `consume`
// (which writes them, reports progress and checks for cancellation). So the
// formatting keeps every worker busy while the calling thread waits for the
// disk, and the text is the same byte for byte as a sequential pass.
//
// At most 2 * workers blocks are held at a time, in strings that are reused
// from block to block (their memory is touched once, not once per block).
//
// `format(block, text)` runs on a worker thread with `text` empty: it may only
// read shared data and write `text`. An exception from `format` stops the
// workers and is rethrown on the calling thread; one from `consume` stops the
// workers and propagates. Every worker has ended when the function returns or
// throws. When no thread can be started the blocks are formatted on the
// calling thread, in order.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace nexal {

void formatBlocksInOrder(int blockCount, int workers,
                         const std::function<void(int block, std::string& text)>& format,
                         const std::function<void(int block, std::string_view text)>& consume);

} // namespace nexal
