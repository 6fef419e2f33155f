// The floor of recall's scan: one thread, AVX2, the exact dot product of a
// 16-bit query with every row of signed bytes, as the stand-in's scan
// computes it. Reads the rows once from the file the bench writes and keeps
// them, as the stand-in keeps its own; then, for each line on its standard
// input, reads the query from QUERY_FILE, scans the rows `rounds` times and
// prints the last scan's time in milliseconds. A process started for each
// query read and faulted in the rows again each time (about a second here),
// which slowed the stand-in's next question twofold.
//
//   int8_scan_floor ROWS_FILE QUERY_FILE DIM ROUNDS
#include <immintrin.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static void* read_all(const char* path, size_t* size) {
  FILE* f = fopen(path, "rb");
  if (f == NULL) return NULL;
  fseek(f, 0, SEEK_END);
  long n = ftell(f);
  fseek(f, 0, SEEK_SET);
  void* data = aligned_alloc(64, ((size_t)n + 63) / 64 * 64);
  if (data == NULL || fread(data, 1, (size_t)n, f) != (size_t)n) {
    fclose(f);
    return NULL;
  }
  fclose(f);
  *size = (size_t)n;
  return data;
}

// The sum of row[i] * query[i], 32 dimensions a step: the bytes widened to
// 16 bits and multiplied and added in pairs, as the WebAssembly scan does.
static double row_dot(const int8_t* row, const int16_t* query, size_t dim) {
  __m256i sum = _mm256_setzero_si256();
  for (size_t i = 0; i < dim; i += 16) {
    __m256i bytes = _mm256_cvtepi8_epi16(_mm_loadu_si128((const __m128i*)(row + i)));
    __m256i q = _mm256_loadu_si256((const __m256i*)(query + i));
    sum = _mm256_add_epi32(sum, _mm256_madd_epi16(bytes, q));
  }
  __m128i half = _mm_add_epi32(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
  half = _mm_add_epi32(half, _mm_shuffle_epi32(half, 0x4e));
  half = _mm_add_epi32(half, _mm_shuffle_epi32(half, 0xb1));
  return (double)_mm_cvtsi128_si32(half);
}

int main(int argc, char** argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: int8_scan_floor ROWS_FILE QUERY_FILE DIM ROUNDS\n");
    return 2;
  }
  size_t rows_size = 0;
  const int8_t* rows = read_all(argv[1], &rows_size);
  size_t dim = (size_t)atol(argv[3]);
  int rounds = atoi(argv[4]);
  if (rows == NULL || dim == 0 || dim % 16 != 0 || rounds < 1) {
    fprintf(stderr, "int8_scan_floor: bad input\n");
    return 2;
  }
  size_t count = rows_size / dim;
  double* out = aligned_alloc(64, (count * sizeof(double) + 63) / 64 * 64);
  // Every page of the scores touched once before the first timed scan.
  for (size_t i = 0; i < count; i += 1) out[i] = 0;
  double check = 0;
  char line[64];
  while (fgets(line, sizeof line, stdin) != NULL) {
    size_t query_size = 0;
    int16_t* query = read_all(argv[2], &query_size);
    if (query == NULL || query_size != dim * 2) {
      fprintf(stderr, "int8_scan_floor: bad query\n");
      return 2;
    }
    double took = 0;
    for (int r = 0; r < rounds; r += 1) {
      struct timespec a, b;
      clock_gettime(CLOCK_MONOTONIC, &a);
      for (size_t i = 0; i < count; i += 1) out[i] = row_dot(rows + i * dim, query, dim);
      clock_gettime(CLOCK_MONOTONIC, &b);
      check += out[r % count];
      took = (double)(b.tv_sec - a.tv_sec) * 1e3 + (double)(b.tv_nsec - a.tv_nsec) / 1e6;
    }
    free(query);
    printf("%.3f\n", took);
    fflush(stdout);
  }
  fprintf(stderr, "check %.0f\n", check);
  return 0;
}
