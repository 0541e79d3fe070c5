/*
 * Builds one zlib stream from up to eight neighbouring pieces of the input. png_deflate runs
 * deflate_piece on the first piece itself and on the others in threads, waits for them, then
 * appends the outputs in input order between a single header and a checksum of the whole input.
 */
#include "glint/png_deflate.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <thread>

namespace glint {

namespace {

constexpr size_t kWindow = 32768;
// Below this a piece is not worth a thread of its own.
constexpr size_t kMinPiece = size_t{32} << 10;
constexpr unsigned kMaxPieces = 8;

struct Piece {
  const uint8_t* begin;
  size_t size;
  size_t dictionary;  // bytes before begin that the piece may refer to
  bool last;
  std::vector<uint8_t> out;
  bool ok = false;
};

void deflate_piece(Piece& p) {
  z_stream z{};
  // Negative window bits give raw deflate data, without the header and checksum that would
  // otherwise stand between the joined pieces.
  if (deflateInit2(&z, kPngDeflateLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return;
  if (p.dictionary) deflateSetDictionary(&z, p.begin - p.dictionary, static_cast<uInt>(p.dictionary));
  p.out.resize(deflateBound(&z, p.size) + 16);
  z.next_in = const_cast<Bytef*>(p.begin);
  z.avail_in = static_cast<uInt>(p.size);
  z.next_out = p.out.data();
  z.avail_out = static_cast<uInt>(p.out.size());
  // Only the last piece may set the final-block mark; a reader would stop at an earlier one.
  int rc = deflate(&z, p.last ? Z_FINISH : Z_SYNC_FLUSH);
  p.ok = p.last ? rc == Z_STREAM_END : (rc == Z_OK && z.avail_in == 0);
  p.out.resize(p.out.size() - z.avail_out);
  deflateEnd(&z);
}

}  // namespace

bool png_deflate(const uint8_t* data, size_t n, std::vector<uint8_t>& out) {
  unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  // 100000 bytes on three or more cores make 3 pieces of 33333, 33333 and 33334 bytes; the last
  // takes the remainder.
  size_t count = std::clamp<size_t>(n / kMinPiece, 1, std::min(cores, kMaxPieces));
  std::vector<Piece> pieces(count);
  size_t step = n / count;
  for (size_t i = 0; i < count; ++i) {
    size_t at = i * step;
    pieces[i] = {data + at, i + 1 == count ? n - at : step, std::min(at, kWindow), i + 1 == count, {}, false};
  }
  std::vector<std::thread> threads;
  for (size_t i = 1; i < count; ++i) threads.emplace_back(deflate_piece, std::ref(pieces[i]));
  deflate_piece(pieces[0]);
  for (auto& t : threads) t.join();

  out.assign({0x78, 0xDA});  // deflate with a 32 KB window, "slowest" level flag; 0x78DA % 31 == 0
  for (const Piece& p : pieces) {
    if (!p.ok) return false;
    out.insert(out.end(), p.out.begin(), p.out.end());
  }
  uint32_t adler = static_cast<uint32_t>(libdeflate_adler32(1, data, n));
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(adler >> shift));
  return true;
}

}  // namespace glint
