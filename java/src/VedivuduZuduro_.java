import java.io.File;

/**
 * The camera, as the native library VizodozuCameraNative.dll offers it. One
 * camera per process; call the methods from one thread at a time.
 *
 * <p>Typical use: {@link #InitCamera}, {@link #SetUpCamera}, {@link #RunCOCAsVIDEO},
 * frames with {@link #Acquire}, {@link #Acquire8} or {@link #AcquireRGB},
 * {@link #StopCOC}, and finally {@link #ReleaseCamera}. Result codes: 0 is
 * success; anything else is the failing step's code.
 *
 * <p>{@link Camera} offers the same with named settings, images and exceptions.
 */
public class VedivuduZuduro_ {
    /** Number of elements of the settings array taken by {@link #SetUpCamera}. */
    public static final int SETTINGS_LENGTH = 27;

    /**
     * Loads the native library from a folder that also holds the camera SDK
     * (Ymra_cam.dll) and the converter (kavricnv.dll).
     */
    public static void loadFrom(String folder) {
        System.load(new File(folder, "VizodozuCameraNative.dll").getAbsolutePath());
    }

    /** Opens and describes the camera: element 0 is the result code, 1-16 the camera's capabilities. */
    public native int[] InitCamera();

    /** Applies the 27 settings; writes the applied ROI back into elements 9-12. */
    public native int SetUpCamera(int[] settings);

    /** Starts recording. */
    public native int RunCOCAsVIDEO();

    /** Stops recording and empties the frame queue. */
    public native int StopCOC();

    /** Stops the camera, frees its buffers, closes it and unloads the camera SDK. */
    public native int ReleaseCamera();

    /** One frame as raw 16-bit pixels (values above 32767 read as negative). */
    public native int Acquire(short[] image, boolean newFrame);

    /** One frame as 8-bit grey values through the display range. */
    public native int Acquire8(byte[] image, boolean newFrame);

    /** One frame as 0x00RRGGBB pixels: colour, or pseudo-colour for a monochrome camera. */
    public native int AcquireRGB(int[] image, boolean newFrame);

    /** Display limits {min, max} from the histogram of a region {x, y, width, height}. */
    public native int[] AutoMinMax(int useAreaThreshold, int[] region);

    /** White balance {red, green, blue} measured in a region {x, y, width, height}. */
    public native int[] WhiteBalance(int[] region);

    /** Recorder-memory segments (count, width, height for each of four) and temperatures. */
    public native int[] QryCamRam();

    /** Reads one stored image of a recorder-memory segment into pixels. */
    public native int LoadCamRam(int segment, int imageNumber, short[] pixels);
}
