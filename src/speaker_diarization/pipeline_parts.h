// The diarization worker's real parts: the online clusterer with segment
// publication (labels, records, calibration lines, the embedding dump) behind
// the worker's Clusterer seam, and the process's diarization model behind its
// Embedder. The worker uses them unless a test installs others.
//
// Worker thread only, like the worker itself.
#pragma once
#include <memory>

#include "speaker_diarization/app_publisher.h"
#include "speaker_diarization/worker.h"

namespace speaker_diarization::worker {

// A fresh online clusterer for one pipeline.
std::unique_ptr<Clusterer> make_online_clusterer();

// The diarization model as the speaker model of make_embedder: found through
// the model lookup, loaded once for the process.
SpeakerModel diarization_model();

}  // namespace speaker_diarization::worker
