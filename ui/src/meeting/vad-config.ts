// The voice-activity settings handed to system-audio capture. The stored "vad_config" is
// outside input: it is read in a guard, and a value that is not a JSON object, or a field
// that is not of its kind (a number must be finite), falls back to the default before it
// can reach the back end. Old silence settings (59 or 90 chunks) are moved to 45.
export const vadConfigKey = "vad_config";

export interface VadConfig {
  enabled: boolean;
  hop_size: number;
  sensitivity_rms: number;
  peak_threshold: number;
  silence_chunks: number;
  min_speech_chunks: number;
  pre_speech_chunks: number;
  noise_gate_threshold: number;
  max_recording_duration_secs: number;
  denoiser_enabled: boolean;
}

export const defaultVadConfig: Readonly<VadConfig> = Object.freeze({
  enabled: true,
  hop_size: 256,
  sensitivity_rms: 0.045,
  peak_threshold: 0.12,
  silence_chunks: 45,
  min_speech_chunks: 20,
  pre_speech_chunks: 12,
  noise_gate_threshold: 0.02,
  max_recording_duration_secs: 60,
  denoiser_enabled: false,
});

const outdatedSilenceChunks = new Set([59, 90]);

export interface VadRead {
  config: VadConfig;
  // The text to store back when a stored value was rewritten.
  writeBack: string | undefined;
}

export function readVadConfig(stored: string | null): VadRead {
  if (stored === null) return { config: { ...defaultVadConfig }, writeBack: undefined };
  let parsed: unknown;
  try {
    parsed = JSON.parse(stored);
  } catch {
    return { config: { ...defaultVadConfig }, writeBack: undefined };
  }
  if (typeof parsed !== "object" || parsed === null || Array.isArray(parsed))
    return { config: { ...defaultVadConfig }, writeBack: undefined };
  const p = parsed as Record<string, unknown>;
  const config: VadConfig = { ...defaultVadConfig };
  const fields = config as unknown as Record<string, unknown>;
  for (const key of Object.keys(defaultVadConfig)) {
    const value = p[key];
    const fallback = fields[key];
    if (
      typeof fallback === "boolean" ? typeof value === "boolean" : typeof value === "number" && Number.isFinite(value)
    )
      fields[key] = value;
  }
  if (!outdatedSilenceChunks.has(config.silence_chunks)) return { config, writeBack: undefined };
  config.silence_chunks = defaultVadConfig.silence_chunks;
  return { config, writeBack: JSON.stringify({ ...p, silence_chunks: config.silence_chunks }) };
}
