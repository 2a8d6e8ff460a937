/*
 * The page's libjpeg decodes with the browser's 128-bit vectors. libjpeg-turbo asks its SIMD
 * layer (the jsimd_* entry points) which routines it has; this file is that layer for
 * WebAssembly, put in place of the library's own "none" layer by tools/web.sh. It has the three
 * routines that take most of a photo's decoding: the colour conversion from YCbCr, the smooth
 * ("fancy") upsampling of the colour planes and the accurate integer inverse DCT. Each gives the
 * very bytes of the library's C routine, on any input: the same integer formulas, with the same
 * 32-bit wrapping, worked on four or eight values at a time. Every other routine stays the
 * library's C (each jsimd_can_* below it answers 0).
 *
 * jsimd_wasm_enable(0) turns the layer off for decoders started after it: the exactness test
 * (tests/web/vector_routes_test.cpp) compares both ways.
 */
#define JPEG_INTERNALS
#include "jinclude.h"
#include "jpeglib.h"
#include "jsimd.h"
#include "jdct.h"
#include "jsimddct.h"
#include <wasm_simd128.h>

static int enabled = 1;

void jsimd_wasm_enable(int on) { enabled = on; }

/* ---- Colour conversion ---------------------------------------------------------------------- */

/* The library's YCbCr -> RGB constants, 16 fractional bits. */
#define SCALEBITS 16
#define ONE_HALF ((JLONG)1 << (SCALEBITS - 1))
#define COLOR_FIX(x) ((JLONG)((x) * (1L << SCALEBITS) + 0.5))

/* One quarter of 16 pixels: red, green and blue as 32-bit values before range limiting. */
static inline void ycc_quarter(v128_t y, v128_t cb, v128_t cr, v128_t* r, v128_t* g, v128_t* b) {
  const v128_t half = wasm_i32x4_splat(ONE_HALF);
  cb = wasm_i32x4_sub(cb, wasm_i32x4_splat(CENTERJSAMPLE));
  cr = wasm_i32x4_sub(cr, wasm_i32x4_splat(CENTERJSAMPLE));
  *r = wasm_i32x4_add(y, wasm_i32x4_shr(wasm_i32x4_add(wasm_i32x4_mul(cr, wasm_i32x4_splat(COLOR_FIX(1.40200))), half),
                                         SCALEBITS));
  *b = wasm_i32x4_add(y, wasm_i32x4_shr(wasm_i32x4_add(wasm_i32x4_mul(cb, wasm_i32x4_splat(COLOR_FIX(1.77200))), half),
                                         SCALEBITS));
  v128_t green = wasm_i32x4_add(wasm_i32x4_mul(cb, wasm_i32x4_splat(-COLOR_FIX(0.34414))), half);
  green = wasm_i32x4_add(green, wasm_i32x4_mul(cr, wasm_i32x4_splat(-COLOR_FIX(0.71414))));
  *g = wasm_i32x4_add(y, wasm_i32x4_shr(green, SCALEBITS));
}

/* The four quarters of 16 bytes as 32-bit lanes. */
static inline void widen_bytes(v128_t bytes, v128_t out[4]) {
  v128_t low = wasm_u16x8_extend_low_u8x16(bytes), high = wasm_u16x8_extend_high_u8x16(bytes);
  out[0] = wasm_u32x4_extend_low_u16x8(low);
  out[1] = wasm_u32x4_extend_high_u16x8(low);
  out[2] = wasm_u32x4_extend_low_u16x8(high);
  out[3] = wasm_u32x4_extend_high_u16x8(high);
}

/* 16 values clamped to 0..255, as the library's range-limit table does. */
static inline v128_t clamp_to_bytes(const v128_t v[4]) {
  return wasm_u8x16_narrow_i16x8(wasm_i16x8_narrow_i32x4(v[0], v[1]), wasm_i16x8_narrow_i32x4(v[2], v[3]));
}

/* Writes 16 pixels of four bytes, c0..c3 in pixel order, to `out` (64 bytes). */
static inline void store_four_byte_pixels(JSAMPLE* out, v128_t c0, v128_t c1, v128_t c2, v128_t c3) {
  v128_t low01 = wasm_i8x16_shuffle(c0, c1, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
  v128_t high01 = wasm_i8x16_shuffle(c0, c1, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
  v128_t low23 = wasm_i8x16_shuffle(c2, c3, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
  v128_t high23 = wasm_i8x16_shuffle(c2, c3, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
  wasm_v128_store(out, wasm_i16x8_shuffle(low01, low23, 0, 8, 1, 9, 2, 10, 3, 11));
  wasm_v128_store(out + 16, wasm_i16x8_shuffle(low01, low23, 4, 12, 5, 13, 6, 14, 7, 15));
  wasm_v128_store(out + 32, wasm_i16x8_shuffle(high01, high23, 0, 8, 1, 9, 2, 10, 3, 11));
  wasm_v128_store(out + 48, wasm_i16x8_shuffle(high01, high23, 4, 12, 5, 13, 6, 14, 7, 15));
}

/* Writes 16 pixels of three bytes, c0..c2 in pixel order, to `out` (48 bytes): the four-byte
   arrangement with the fourth byte of each pixel left out. */
static inline void store_three_byte_pixels(JSAMPLE* out, v128_t c0, v128_t c1, v128_t c2) {
  v128_t low01 = wasm_i8x16_shuffle(c0, c1, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
  v128_t high01 = wasm_i8x16_shuffle(c0, c1, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
  v128_t low22 = wasm_i8x16_shuffle(c2, c2, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
  v128_t high22 = wasm_i8x16_shuffle(c2, c2, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
  v128_t p0 = wasm_i16x8_shuffle(low01, low22, 0, 8, 1, 9, 2, 10, 3, 11);   /* pixels 0-3 */
  v128_t p1 = wasm_i16x8_shuffle(low01, low22, 4, 12, 5, 13, 6, 14, 7, 15); /* pixels 4-7 */
  v128_t p2 = wasm_i16x8_shuffle(high01, high22, 0, 8, 1, 9, 2, 10, 3, 11);
  v128_t p3 = wasm_i16x8_shuffle(high01, high22, 4, 12, 5, 13, 6, 14, 7, 15);
  wasm_v128_store(out, wasm_i8x16_shuffle(p0, p1, 0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 16, 17, 18, 20));
  wasm_v128_store(out + 16, wasm_i8x16_shuffle(p1, p2, 5, 6, 8, 9, 10, 12, 13, 14, 16, 17, 18, 20, 21, 22, 24, 25));
  wasm_v128_store(out + 32, wasm_i8x16_shuffle(p2, p3, 10, 12, 13, 14, 16, 17, 18, 20, 21, 22, 24, 25, 26, 28, 29, 30));
}

/* One row: 16 pixels at a time, the rest as the library's C routine does them. */
static inline __attribute__((always_inline)) void ycc_row(j_decompress_ptr cinfo, const JSAMPLE* y_row,
                                                          const JSAMPLE* cb_row, const JSAMPLE* cr_row,
                                                          JSAMPLE* out, int red, int green, int blue,
                                                          int pixel_size) {
  const JDIMENSION width = cinfo->output_width;
  const v128_t opaque = wasm_i8x16_splat((char)MAXJSAMPLE);
  JDIMENSION col = 0;
  for (; col + 16 <= width; col += 16, out += 16 * pixel_size) {
    v128_t y[4], cb[4], cr[4], r[4], g[4], b[4];
    widen_bytes(wasm_v128_load(y_row + col), y);
    widen_bytes(wasm_v128_load(cb_row + col), cb);
    widen_bytes(wasm_v128_load(cr_row + col), cr);
    for (int q = 0; q < 4; ++q) ycc_quarter(y[q], cb[q], cr[q], &r[q], &g[q], &b[q]);
    v128_t channel[4];
    channel[red] = clamp_to_bytes(r);
    channel[green] = clamp_to_bytes(g);
    channel[blue] = clamp_to_bytes(b);
    if (pixel_size == 4) {
      channel[6 - red - green - blue] = opaque;
      store_four_byte_pixels(out, channel[0], channel[1], channel[2], channel[3]);
    } else {
      store_three_byte_pixels(out, channel[0], channel[1], channel[2]);
    }
  }
  JSAMPLE* range_limit = cinfo->sample_range_limit;
  for (; col < width; ++col, out += pixel_size) {
    JLONG luma = y_row[col], xb = (JLONG)cb_row[col] - CENTERJSAMPLE, xr = (JLONG)cr_row[col] - CENTERJSAMPLE;
    out[red] = range_limit[luma + (int)((COLOR_FIX(1.40200) * xr + ONE_HALF) >> SCALEBITS)];
    out[green] = range_limit[luma + (int)((-COLOR_FIX(0.34414) * xb + ONE_HALF - COLOR_FIX(0.71414) * xr) >> SCALEBITS)];
    out[blue] = range_limit[luma + (int)((COLOR_FIX(1.77200) * xb + ONE_HALF) >> SCALEBITS)];
    if (pixel_size == 4) out[6 - red - green - blue] = MAXJSAMPLE;
  }
}

static inline __attribute__((always_inline)) void ycc_rows(j_decompress_ptr cinfo, JSAMPIMAGE input_buf,
                                                           JDIMENSION input_row, JSAMPARRAY output_buf,
                                                           int num_rows, int red, int green, int blue,
                                                           int pixel_size) {
  for (; num_rows > 0; --num_rows, ++input_row)
    ycc_row(cinfo, input_buf[0][input_row], input_buf[1][input_row], input_buf[2][input_row], *output_buf++,
            red, green, blue, pixel_size);
}

GLOBAL(int) jsimd_can_ycc_rgb(void) { return enabled && BITS_IN_JSAMPLE == 8; }

GLOBAL(void) jsimd_ycc_rgb_convert(j_decompress_ptr cinfo, JSAMPIMAGE input_buf, JDIMENSION input_row,
                                   JSAMPARRAY output_buf, int num_rows) {
  /* Each layout with its byte positions fixed, so that the compiler picks constant shuffles. */
  switch (cinfo->out_color_space) {
  case JCS_EXT_BGRX: case JCS_EXT_BGRA:
    ycc_rows(cinfo, input_buf, input_row, output_buf, num_rows, 2, 1, 0, 4); break;
  case JCS_EXT_RGBX: case JCS_EXT_RGBA:
    ycc_rows(cinfo, input_buf, input_row, output_buf, num_rows, 0, 1, 2, 4); break;
  case JCS_EXT_XBGR: case JCS_EXT_ABGR:
    ycc_rows(cinfo, input_buf, input_row, output_buf, num_rows, 3, 2, 1, 4); break;
  case JCS_EXT_XRGB: case JCS_EXT_ARGB:
    ycc_rows(cinfo, input_buf, input_row, output_buf, num_rows, 1, 2, 3, 4); break;
  case JCS_EXT_BGR:
    ycc_rows(cinfo, input_buf, input_row, output_buf, num_rows, 2, 1, 0, 3); break;
  default: /* JCS_RGB, JCS_EXT_RGB */
    ycc_rows(cinfo, input_buf, input_row, output_buf, num_rows, 0, 1, 2, 3); break;
  }
}

/* ---- Smooth upsampling ------------------------------------------------------------------------ */

/* 16 bytes from `row` + `at` as two halves of 16-bit lanes. */
static inline void load_words(const JSAMPLE* row, JDIMENSION at, v128_t* low, v128_t* high) {
  v128_t bytes = wasm_v128_load(row + at);
  *low = wasm_u16x8_extend_low_u8x16(bytes);
  *high = wasm_u16x8_extend_high_u8x16(bytes);
}

/* Stores 16 even and 16 odd outputs (16-bit lanes, 0..255) interleaved as 32 bytes. */
static inline void store_pairs(JSAMPLE* out, v128_t even_low, v128_t even_high, v128_t odd_low, v128_t odd_high) {
  v128_t even = wasm_u8x16_narrow_i16x8(even_low, even_high), odd = wasm_u8x16_narrow_i16x8(odd_low, odd_high);
  wasm_v128_store(out, wasm_i8x16_shuffle(even, odd, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23));
  wasm_v128_store(out + 16,
                  wasm_i8x16_shuffle(even, odd, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31));
}

/* (3 * a + b + bias) >> shift on 16-bit lanes. */
static inline v128_t weigh(v128_t a, v128_t b, int bias, int shift) {
  v128_t sum = wasm_i16x8_add(wasm_i16x8_add(wasm_i16x8_add(a, a), a), b);
  return wasm_u16x8_shr(wasm_i16x8_add(sum, wasm_i16x8_splat((short)bias)), shift);
}

GLOBAL(int) jsimd_can_h2v1_fancy_upsample(void) { return enabled && BITS_IN_JSAMPLE == 8; }
GLOBAL(int) jsimd_can_h2v2_fancy_upsample(void) { return enabled && BITS_IN_JSAMPLE == 8; }
GLOBAL(int) jsimd_can_h1v2_fancy_upsample(void) { return enabled && BITS_IN_JSAMPLE == 8; }

/* Each output pair: 3/4 of the nearer input pixel and 1/4 of the further one. The library
   calls this only for rows of more than two pixels. */
GLOBAL(void) jsimd_h2v1_fancy_upsample(j_decompress_ptr cinfo, jpeg_component_info* compptr,
                                       JSAMPARRAY input_data, JSAMPARRAY* output_data_ptr) {
  const JDIMENSION width = compptr->downsampled_width;
  for (int inrow = 0; inrow < cinfo->max_v_samp_factor; ++inrow) {
    const JSAMPLE* in = input_data[inrow];
    JSAMPLE* out = (*output_data_ptr)[inrow];
    out[0] = in[0];
    out[1] = (JSAMPLE)((in[0] * 3 + in[1] + 2) >> 2);
    JDIMENSION col = 1;
    for (; col + 17 <= width; col += 16) {
      v128_t here_low, here_high, before_low, before_high, after_low, after_high;
      load_words(in, col, &here_low, &here_high);
      load_words(in, col - 1, &before_low, &before_high);
      load_words(in, col + 1, &after_low, &after_high);
      store_pairs(out + 2 * col, weigh(here_low, before_low, 1, 2), weigh(here_high, before_high, 1, 2),
                  weigh(here_low, after_low, 2, 2), weigh(here_high, after_high, 2, 2));
    }
    for (; col < width - 1; ++col) {
      int here = in[col] * 3;
      out[2 * col] = (JSAMPLE)((here + in[col - 1] + 1) >> 2);
      out[2 * col + 1] = (JSAMPLE)((here + in[col + 1] + 2) >> 2);
    }
    out[2 * col] = (JSAMPLE)((in[col] * 3 + in[col - 1] + 1) >> 2);
    out[2 * col + 1] = in[col];
  }
}

/* Column sums 3 * nearer row + further row for 16 pixels from `at`, as two halves. */
static inline void column_sums(const JSAMPLE* nearer, const JSAMPLE* further, JDIMENSION at, v128_t* low,
                               v128_t* high) {
  v128_t near_low, near_high, far_low, far_high;
  load_words(nearer, at, &near_low, &near_high);
  load_words(further, at, &far_low, &far_high);
  *low = wasm_i16x8_add(wasm_i16x8_add(wasm_i16x8_add(near_low, near_low), near_low), far_low);
  *high = wasm_i16x8_add(wasm_i16x8_add(wasm_i16x8_add(near_high, near_high), near_high), far_high);
}

/* The output rows of a vertical upsampling: each input row makes two, the first weighted with the
   row above (v = 0), the second with the row below (v = 1). */
typedef void (*vertical_row)(const JSAMPLE* nearer, const JSAMPLE* further, int v, JSAMPLE* out,
                             JDIMENSION width);

static inline __attribute__((always_inline)) void vertical_rows(j_decompress_ptr cinfo,
                                                                jpeg_component_info* compptr,
                                                                JSAMPARRAY input_data,
                                                                JSAMPARRAY* output_data_ptr, vertical_row make) {
  int inrow = 0, outrow = 0;
  while (outrow < cinfo->max_v_samp_factor) {
    for (int v = 0; v < 2; ++v)
      make(input_data[inrow], input_data[v == 0 ? inrow - 1 : inrow + 1], v, (*output_data_ptr)[outrow++],
           compptr->downsampled_width);
    ++inrow;
  }
}

/* Both directions at once: 9/16, 3/16, 3/16 and 1/16 of the four nearest input pixels. */
static void h2v2_row(const JSAMPLE* nearer, const JSAMPLE* further, int v, JSAMPLE* out, JDIMENSION width) {
  (void)v;
#define SUM(c) ((int)nearer[c] * 3 + further[c])
  out[0] = (JSAMPLE)((SUM(0) * 4 + 8) >> 4);
  out[1] = (JSAMPLE)((SUM(0) * 3 + SUM(1) + 7) >> 4);
  JDIMENSION col = 1;
  for (; col + 17 <= width; col += 16) {
    v128_t here_low, here_high, before_low, before_high, after_low, after_high;
    column_sums(nearer, further, col, &here_low, &here_high);
    column_sums(nearer, further, col - 1, &before_low, &before_high);
    column_sums(nearer, further, col + 1, &after_low, &after_high);
    store_pairs(out + 2 * col, weigh(here_low, before_low, 8, 4), weigh(here_high, before_high, 8, 4),
                weigh(here_low, after_low, 7, 4), weigh(here_high, after_high, 7, 4));
  }
  for (; col < width - 1; ++col) {
    out[2 * col] = (JSAMPLE)((SUM(col) * 3 + SUM(col - 1) + 8) >> 4);
    out[2 * col + 1] = (JSAMPLE)((SUM(col) * 3 + SUM(col + 1) + 7) >> 4);
  }
  out[2 * col] = (JSAMPLE)((SUM(col) * 3 + SUM(col - 1) + 8) >> 4);
  out[2 * col + 1] = (JSAMPLE)((SUM(col) * 4 + 7) >> 4);
#undef SUM
}

GLOBAL(void) jsimd_h2v2_fancy_upsample(j_decompress_ptr cinfo, jpeg_component_info* compptr,
                                       JSAMPARRAY input_data, JSAMPARRAY* output_data_ptr) {
  vertical_rows(cinfo, compptr, input_data, output_data_ptr, h2v2_row);
}

/* Vertically only: 3/4 of the nearer row and 1/4 of the further one. */
static void h1v2_row(const JSAMPLE* nearer, const JSAMPLE* further, int v, JSAMPLE* out, JDIMENSION width) {
  const int bias = v == 0 ? 1 : 2;
  JDIMENSION col = 0;
  for (; col + 16 <= width; col += 16) {
    v128_t near_low, near_high, far_low, far_high;
    load_words(nearer, col, &near_low, &near_high);
    load_words(further, col, &far_low, &far_high);
    wasm_v128_store(out + col, wasm_u8x16_narrow_i16x8(weigh(near_low, far_low, bias, 2),
                                                       weigh(near_high, far_high, bias, 2)));
  }
  for (; col < width; ++col) out[col] = (JSAMPLE)((nearer[col] * 3 + further[col] + bias) >> 2);
}

GLOBAL(void) jsimd_h1v2_fancy_upsample(j_decompress_ptr cinfo, jpeg_component_info* compptr,
                                       JSAMPARRAY input_data, JSAMPARRAY* output_data_ptr) {
  vertical_rows(cinfo, compptr, input_data, output_data_ptr, h1v2_row);
}

/* ---- Accurate integer inverse DCT ------------------------------------------------------------- */

#define DEQUANTIZE(coef, quantval) (((ISLOW_MULT_TYPE)(coef)) * (quantval))
#define CONST_BITS 13
#define PASS1_BITS 2
#define FIX_0_298631336 2446
#define FIX_0_390180644 3196
#define FIX_0_541196100 4433
#define FIX_0_765366865 6270
#define FIX_0_899976223 7373
#define FIX_1_175875602 9633
#define FIX_1_501321110 12299
#define FIX_1_847759065 15137
#define FIX_1_961570560 16069
#define FIX_2_053119869 16819
#define FIX_2_562915447 20995
#define FIX_3_072711026 25172

static inline v128_t times(v128_t v, int constant) { return wasm_i32x4_mul(v, wasm_i32x4_splat(constant)); }
static inline v128_t descale(v128_t v, int bits) {
  return wasm_i32x4_shr(wasm_i32x4_add(v, wasm_i32x4_splat(1 << (bits - 1))), bits);
}

/* The one-dimensional transform of the library's routine on four lanes: in[k] is input k of
   each lane, out[k] output k before descaling by `bits`. */
static inline void idct_lanes(const v128_t in[8], v128_t out[8], int bits) {
  v128_t z1 = times(wasm_i32x4_add(in[2], in[6]), FIX_0_541196100);
  v128_t tmp2 = wasm_i32x4_add(z1, times(in[6], -FIX_1_847759065));
  v128_t tmp3 = wasm_i32x4_add(z1, times(in[2], FIX_0_765366865));
  v128_t tmp0 = wasm_i32x4_shl(wasm_i32x4_add(in[0], in[4]), CONST_BITS);
  v128_t tmp1 = wasm_i32x4_shl(wasm_i32x4_sub(in[0], in[4]), CONST_BITS);
  v128_t tmp10 = wasm_i32x4_add(tmp0, tmp3), tmp13 = wasm_i32x4_sub(tmp0, tmp3);
  v128_t tmp11 = wasm_i32x4_add(tmp1, tmp2), tmp12 = wasm_i32x4_sub(tmp1, tmp2);

  tmp0 = in[7];
  tmp1 = in[5];
  tmp2 = in[3];
  tmp3 = in[1];
  z1 = wasm_i32x4_add(tmp0, tmp3);
  v128_t z2 = wasm_i32x4_add(tmp1, tmp2), z3 = wasm_i32x4_add(tmp0, tmp2), z4 = wasm_i32x4_add(tmp1, tmp3);
  v128_t z5 = times(wasm_i32x4_add(z3, z4), FIX_1_175875602);
  tmp0 = times(tmp0, FIX_0_298631336);
  tmp1 = times(tmp1, FIX_2_053119869);
  tmp2 = times(tmp2, FIX_3_072711026);
  tmp3 = times(tmp3, FIX_1_501321110);
  z1 = times(z1, -FIX_0_899976223);
  z2 = times(z2, -FIX_2_562915447);
  z3 = wasm_i32x4_add(times(z3, -FIX_1_961570560), z5);
  z4 = wasm_i32x4_add(times(z4, -FIX_0_390180644), z5);
  tmp0 = wasm_i32x4_add(tmp0, wasm_i32x4_add(z1, z3));
  tmp1 = wasm_i32x4_add(tmp1, wasm_i32x4_add(z2, z4));
  tmp2 = wasm_i32x4_add(tmp2, wasm_i32x4_add(z2, z3));
  tmp3 = wasm_i32x4_add(tmp3, wasm_i32x4_add(z1, z4));

  out[0] = descale(wasm_i32x4_add(tmp10, tmp3), bits);
  out[7] = descale(wasm_i32x4_sub(tmp10, tmp3), bits);
  out[1] = descale(wasm_i32x4_add(tmp11, tmp2), bits);
  out[6] = descale(wasm_i32x4_sub(tmp11, tmp2), bits);
  out[2] = descale(wasm_i32x4_add(tmp12, tmp1), bits);
  out[5] = descale(wasm_i32x4_sub(tmp12, tmp1), bits);
  out[3] = descale(wasm_i32x4_add(tmp13, tmp0), bits);
  out[4] = descale(wasm_i32x4_sub(tmp13, tmp0), bits);
}

/* Lanes whose inputs 1..7 are all zero: there the library takes its short cut. */
static inline v128_t only_dc(const v128_t in[8]) {
  v128_t ac = wasm_v128_or(wasm_v128_or(wasm_v128_or(in[1], in[2]), wasm_v128_or(in[3], in[4])),
                           wasm_v128_or(wasm_v128_or(in[5], in[6]), in[7]));
  return wasm_i32x4_eq(ac, wasm_i32x4_splat(0));
}

static inline void transpose4(v128_t* a, v128_t* b, v128_t* c, v128_t* d) {
  v128_t t0 = wasm_i32x4_shuffle(*a, *b, 0, 4, 1, 5), t1 = wasm_i32x4_shuffle(*a, *b, 2, 6, 3, 7);
  v128_t t2 = wasm_i32x4_shuffle(*c, *d, 0, 4, 1, 5), t3 = wasm_i32x4_shuffle(*c, *d, 2, 6, 3, 7);
  *a = wasm_i32x4_shuffle(t0, t2, 0, 1, 4, 5);
  *b = wasm_i32x4_shuffle(t0, t2, 2, 3, 6, 7);
  *c = wasm_i32x4_shuffle(t1, t3, 0, 1, 4, 5);
  *d = wasm_i32x4_shuffle(t1, t3, 2, 3, 6, 7);
}

/* The library's post-IDCT range limit: the value's low 10 bits as a signed number, plus 128,
   clamped to 0..255 (clamping happens when the lanes are narrowed to bytes). */
static inline v128_t range_limit(v128_t v) {
  return wasm_i32x4_add(wasm_i32x4_shr(wasm_i32x4_shl(v, 22), 22), wasm_i32x4_splat(CENTERJSAMPLE));
}

GLOBAL(int) jsimd_can_idct_islow(void) {
  return enabled && DCTSIZE == 8 && sizeof(JCOEF) == 2 && sizeof(ISLOW_MULT_TYPE) == 4 && BITS_IN_JSAMPLE == 8;
}

GLOBAL(void) jsimd_idct_islow(j_decompress_ptr cinfo, jpeg_component_info* compptr, JCOEFPTR coef_block,
                              JSAMPARRAY output_buf, JDIMENSION output_col) {
  const ISLOW_MULT_TYPE* quant = (const ISLOW_MULT_TYPE*)compptr->dct_table;
  /* A block of one flat colour (every AC term zero, most blocks of a smooth photo): both of the
     library's passes take their short cuts, and every output is the DC term's. */
  v128_t ac = wasm_v128_and(wasm_v128_load(coef_block), wasm_i16x8_make(0, -1, -1, -1, -1, -1, -1, -1));
  for (int k = 1; k < 8; ++k) ac = wasm_v128_or(ac, wasm_v128_load(coef_block + k * 8));
  if (!wasm_v128_any_true(ac)) {
    int workspace = (int)LEFT_SHIFT(DEQUANTIZE(coef_block[0], quant[0]), PASS1_BITS);
    JSAMPLE flat = IDCT_range_limit(cinfo)[(int)DESCALE((JLONG)workspace, PASS1_BITS + 3) & RANGE_MASK];
    for (int r = 0; r < 8; ++r) memset(output_buf[r] + output_col, flat, 8);
    return;
  }
  /* Pass 1, down the columns, four at a time: lanes are columns, in[k] is row k. Then
     rows[half][k] holds row k of the workspace for columns 4 * half .. 4 * half + 3. */
  v128_t rows[2][8];
  for (int half = 0; half < 2; ++half) {
    v128_t coefficients[8], in[8], out[8];
    for (int k = 0; k < 8; ++k) {
      coefficients[k] = wasm_i32x4_load16x4(coef_block + k * 8 + half * 4);
      in[k] = wasm_i32x4_mul(coefficients[k], wasm_v128_load(quant + k * 8 + half * 4));
    }
    v128_t dc_only = only_dc(coefficients), dc = wasm_i32x4_shl(in[0], PASS1_BITS);
    if (wasm_i32x4_all_true(dc_only)) {  /* often so for the four right-hand columns */
      for (int k = 0; k < 8; ++k) rows[half][k] = dc;
      continue;
    }
    idct_lanes(in, out, CONST_BITS - PASS1_BITS);
    for (int k = 0; k < 8; ++k) rows[half][k] = wasm_v128_bitselect(dc, out[k], dc_only);
  }
  /* Pass 2, along the rows, four at a time: transposed, lanes are rows and in[j] is column j. */
  v128_t bytes16[8];  /* column j of the output, rows 0..7 in 16-bit lanes */
  v128_t result[2][8];
  for (int group = 0; group < 2; ++group) {
    v128_t in[8], out[8];
    for (int half = 0; half < 2; ++half) {
      for (int j = 0; j < 4; ++j) in[half * 4 + j] = rows[half][group * 4 + j];
      transpose4(&in[half * 4], &in[half * 4 + 1], &in[half * 4 + 2], &in[half * 4 + 3]);
    }
    idct_lanes(in, out, CONST_BITS + PASS1_BITS + 3);
    v128_t dc_only = only_dc(in), dc = range_limit(descale(in[0], PASS1_BITS + 3));
    for (int j = 0; j < 8; ++j) result[group][j] = wasm_v128_bitselect(dc, range_limit(out[j]), dc_only);
  }
  for (int j = 0; j < 8; ++j) bytes16[j] = wasm_i16x8_narrow_i32x4(result[0][j], result[1][j]);
  /* Transposed back to rows of eight 16-bit values, then narrowed to bytes. */
  v128_t a[8], b[8];
  for (int p = 0; p < 4; ++p) {
    a[2 * p] = wasm_i16x8_shuffle(bytes16[2 * p], bytes16[2 * p + 1], 0, 8, 1, 9, 2, 10, 3, 11);
    a[2 * p + 1] = wasm_i16x8_shuffle(bytes16[2 * p], bytes16[2 * p + 1], 4, 12, 5, 13, 6, 14, 7, 15);
  }
  for (int p = 0; p < 2; ++p) {
    b[4 * p] = wasm_i32x4_shuffle(a[4 * p], a[4 * p + 2], 0, 4, 1, 5);
    b[4 * p + 1] = wasm_i32x4_shuffle(a[4 * p], a[4 * p + 2], 2, 6, 3, 7);
    b[4 * p + 2] = wasm_i32x4_shuffle(a[4 * p + 1], a[4 * p + 3], 0, 4, 1, 5);
    b[4 * p + 3] = wasm_i32x4_shuffle(a[4 * p + 1], a[4 * p + 3], 2, 6, 3, 7);
  }
  for (int r = 0; r < 8; ++r) {
    /* b[q] holds rows 2q' and 2q'+1 of columns 0-3 (q < 4) or 4-7 (q >= 4). */
    int q = r / 2;
    v128_t row = r % 2 == 0 ? wasm_i64x2_shuffle(b[q], b[q + 4], 0, 2) : wasm_i64x2_shuffle(b[q], b[q + 4], 1, 3);
    wasm_v128_store64_lane(output_buf[r] + output_col, wasm_u8x16_narrow_i16x8(row, row), 0);
  }
}

/* ---- Routines left to the library's C ----------------------------------------------------- */

#define NONE(name) GLOBAL(int) jsimd_can_##name(void) { return 0; }
NONE(rgb_ycc) NONE(rgb_gray) NONE(ycc_rgb565) NONE(h2v2_downsample) NONE(h2v1_downsample)
NONE(h2v2_smooth_downsample) NONE(h2v2_upsample) NONE(h2v1_upsample) NONE(int_upsample)
NONE(h2v2_merged_upsample) NONE(h2v1_merged_upsample) NONE(huff_encode_one_block)
NONE(encode_mcu_AC_first_prepare) NONE(encode_mcu_AC_refine_prepare) NONE(convsamp) NONE(convsamp_float)
NONE(fdct_islow) NONE(fdct_ifast) NONE(fdct_float) NONE(quantize) NONE(quantize_float) NONE(idct_2x2)
NONE(idct_4x4) NONE(idct_6x6) NONE(idct_12x12) NONE(idct_ifast) NONE(idct_float)
#undef NONE
GLOBAL(int) jsimd_c_can_null_convert(void) { return 0; }

/* Never called: the library asks the jsimd_can_* above first. */
GLOBAL(void) jsimd_rgb_ycc_convert(j_compress_ptr c, JSAMPARRAY i, JSAMPIMAGE o, JDIMENSION r, int n) {
  (void)c; (void)i; (void)o; (void)r; (void)n;
}
GLOBAL(void) jsimd_rgb_gray_convert(j_compress_ptr c, JSAMPARRAY i, JSAMPIMAGE o, JDIMENSION r, int n) {
  (void)c; (void)i; (void)o; (void)r; (void)n;
}
GLOBAL(void) jsimd_ycc_rgb565_convert(j_decompress_ptr c, JSAMPIMAGE i, JDIMENSION r, JSAMPARRAY o, int n) {
  (void)c; (void)i; (void)r; (void)o; (void)n;
}
GLOBAL(void) jsimd_c_null_convert(j_compress_ptr c, JSAMPARRAY i, JSAMPIMAGE o, JDIMENSION r, int n) {
  (void)c; (void)i; (void)o; (void)r; (void)n;
}
GLOBAL(void) jsimd_h2v2_downsample(j_compress_ptr c, jpeg_component_info* p, JSAMPARRAY i, JSAMPARRAY o) {
  (void)c; (void)p; (void)i; (void)o;
}
GLOBAL(void) jsimd_h2v2_smooth_downsample(j_compress_ptr c, jpeg_component_info* p, JSAMPARRAY i, JSAMPARRAY o) {
  (void)c; (void)p; (void)i; (void)o;
}
GLOBAL(void) jsimd_h2v1_downsample(j_compress_ptr c, jpeg_component_info* p, JSAMPARRAY i, JSAMPARRAY o) {
  (void)c; (void)p; (void)i; (void)o;
}
GLOBAL(void) jsimd_h2v2_upsample(j_decompress_ptr c, jpeg_component_info* p, JSAMPARRAY i, JSAMPARRAY* o) {
  (void)c; (void)p; (void)i; (void)o;
}
GLOBAL(void) jsimd_h2v1_upsample(j_decompress_ptr c, jpeg_component_info* p, JSAMPARRAY i, JSAMPARRAY* o) {
  (void)c; (void)p; (void)i; (void)o;
}
GLOBAL(void) jsimd_int_upsample(j_decompress_ptr c, jpeg_component_info* p, JSAMPARRAY i, JSAMPARRAY* o) {
  (void)c; (void)p; (void)i; (void)o;
}
GLOBAL(void) jsimd_h2v2_merged_upsample(j_decompress_ptr c, JSAMPIMAGE i, JDIMENSION r, JSAMPARRAY o) {
  (void)c; (void)i; (void)r; (void)o;
}
GLOBAL(void) jsimd_h2v1_merged_upsample(j_decompress_ptr c, JSAMPIMAGE i, JDIMENSION r, JSAMPARRAY o) {
  (void)c; (void)i; (void)r; (void)o;
}
GLOBAL(JOCTET*) jsimd_huff_encode_one_block(void* s, JOCTET* b, JCOEFPTR k, int l, c_derived_tbl* d,
                                            c_derived_tbl* a) {
  (void)s; (void)k; (void)l; (void)d; (void)a;
  return b;
}
GLOBAL(void) jsimd_encode_mcu_AC_first_prepare(const JCOEF* b, const int* o, int s, int a, UJCOEF* v, size_t* z) {
  (void)b; (void)o; (void)s; (void)a; (void)v; (void)z;
}
GLOBAL(int) jsimd_encode_mcu_AC_refine_prepare(const JCOEF* b, const int* o, int s, int a, UJCOEF* v, size_t* z) {
  (void)b; (void)o; (void)s; (void)a; (void)v; (void)z;
  return 0;
}
GLOBAL(void) jsimd_convsamp(JSAMPARRAY s, JDIMENSION c, DCTELEM* w) { (void)s; (void)c; (void)w; }
GLOBAL(void) jsimd_convsamp_float(JSAMPARRAY s, JDIMENSION c, FAST_FLOAT* w) { (void)s; (void)c; (void)w; }
GLOBAL(void) jsimd_fdct_islow(DCTELEM* d) { (void)d; }
GLOBAL(void) jsimd_fdct_ifast(DCTELEM* d) { (void)d; }
GLOBAL(void) jsimd_fdct_float(FAST_FLOAT* d) { (void)d; }
GLOBAL(void) jsimd_quantize(JCOEFPTR c, DCTELEM* d, DCTELEM* w) { (void)c; (void)d; (void)w; }
GLOBAL(void) jsimd_quantize_float(JCOEFPTR c, FAST_FLOAT* d, FAST_FLOAT* w) { (void)c; (void)d; (void)w; }
#define NO_IDCT(name)                                                                              \
  GLOBAL(void) jsimd_idct_##name(j_decompress_ptr c, jpeg_component_info* p, JCOEFPTR k, JSAMPARRAY o, \
                                 JDIMENSION col) {                                                 \
    (void)c; (void)p; (void)k; (void)o; (void)col;                                                 \
  }
NO_IDCT(2x2) NO_IDCT(4x4) NO_IDCT(6x6) NO_IDCT(12x12) NO_IDCT(ifast) NO_IDCT(float)
#undef NO_IDCT
