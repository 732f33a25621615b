/* A stand-in noise-cancel runtime for the loader's tests: the seven entry
 * points, a frame of 10 ms at the session's rate (none at 12345 Hz, no session
 * at 0 Hz), and "processing" that scales each sample by limit / 200 dB, so a
 * test can see which attenuation limit reached the session. The model must be
 * an existing file. Built without the reset entry point when
 * FAKE_TARNEL_NO_RESET is defined. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

struct fake_session {
  uint32_t rate;
  float gain;
  unsigned resets;
};

void* tarnel_nc_model_load_from_path(const char* path) {
  FILE* file = fopen(path, "rb");
  if (file == NULL) return NULL;
  fclose(file);
  static int model;
  return &model;
}

void tarnel_nc_model_free(void* model) { (void)model; }

void* tarnel_nc_session_create(void* model, uint32_t rate, float atten_lim_db) {
  if (model == NULL || rate == 0) return NULL;
  struct fake_session* session = calloc(1, sizeof *session);
  session->rate = rate;
  session->gain = atten_lim_db / 200.0f;
  return session;
}

void tarnel_nc_session_free(void* session) { free(session); }

size_t tarnel_nc_get_frame_length(void* session) {
  const struct fake_session* s = session;
  return s->rate == 12345 ? 0 : s->rate / 100;
}

int tarnel_nc_process_frame(void* session, const float* in, float* out) {
  const struct fake_session* s = session;
  const size_t n = s->rate / 100;
  for (size_t i = 0; i < n; ++i) out[i] = in[i] * s->gain;
  return 0;
}

#ifndef FAKE_TARNEL_NO_RESET
void tarnel_nc_reset(void* session) { ((struct fake_session*)session)->resets++; }
#endif
