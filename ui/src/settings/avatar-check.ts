// The checks a chosen profile picture passes before it is uploaded, in this order: an
// image type, at most 2 MB, readable as an image, at least 1080 × 1080 pixels. The first
// failing check gives the message; undefined means the file may be sent.

export const maxAvatarBytes = 2_097_152;
export const minAvatarSide = 1080;

export interface ImageSize {
  width: number;
  height: number;
}

export interface ChosenFile {
  type: string;
  size: number;
}

export async function avatarProblem(file: ChosenFile, readSize: () => Promise<ImageSize>): Promise<string | undefined> {
  if (!file.type.startsWith("image/")) return "Please choose an image file (PNG or JPG).";
  if (file.size > maxAvatarBytes) return "Image is too large. The maximum size is 2 MB.";
  let size: ImageSize;
  try {
    size = await readSize();
  } catch (error) {
    console.warn("[Profile] the chosen picture could not be read:", error);
    return "Couldn't read that image. Please try a different file.";
  }
  if (size.width < minAvatarSide || size.height < minAvatarSide) {
    return `Image is too small. It must be at least ${minAvatarSide}×${minAvatarSide} pixels.`;
  }
  return undefined;
}
