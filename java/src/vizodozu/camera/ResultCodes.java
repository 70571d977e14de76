package vizodozu.camera;

/**
 * The result codes of the native library and their readable names. 0 is
 * success; the library's own codes are listed here, under the library's own
 * names without their prefix RESULT_ (bridge/session.h), with the Windows load
 * errors that InitCamera passes on; any other code is the failing camera SDK
 * step's result, passed on unchanged.
 */
public final class ResultCodes {
    /** Success. */
    public static final int OK = 0;
    /** InitCamera: a converter entry point is missing. */
    public static final int CONVERTER_MISSING = 1;
    /** InitCamera (Windows load error): a vendor library file is missing, or the library was loaded under another file name. */
    public static final int LIBRARY_FILE_MISSING = 126;
    /** InitCamera (Windows load error): a vendor library file is not a loadable library. */
    public static final int LIBRARY_NOT_LOADABLE = 193;
    /** InitCamera (Windows load error): the library's folder is too deep for a vendor library's path. */
    public static final int FOLDER_TOO_DEEP = 206;
    /** InitCamera: the camera SDK lacks a required entry point. */
    public static final int SDK_ENTRY_MISSING = 0x000A0000;
    /** No camera SDK bound: InitCamera has not bound it, or ReleaseCamera unloaded it. */
    public static final int SDK_NOT_BOUND = 0x000A0001;
    /** SetUpCamera: the conversion factor or pixel rate index selects nothing the camera offers. */
    public static final int NOT_OFFERED = 0x000A0002;
    /** SetUpCamera: the settings array is null or shorter than 27 elements. */
    public static final int BAD_SETTINGS = 0x000A0003;
    /** SetUpCamera: the armed image would need a frame buffer of 2 GB or more. */
    public static final int IMAGE_TOO_LARGE = 0x000A0004;
    /** Acquire, Acquire8, AcquireRGB, LoadCamRam: the Java array is shorter than the image. */
    public static final int ARRAY_TOO_SHORT = 0x000A0005;
    /** LoadCamRam: the segment is not 1 to 4. */
    public static final int NO_SEGMENT = 0x000A0006;
    /** Acquire, Acquire8, AcquireRGB: no frame buffer of the image size (no successful SetUpCamera). */
    public static final int NO_FRAME_BUFFER = 0x000A0007;
    /** SetUpCamera: the camera holds another ROI than the one sent. */
    public static final int ROI_MISMATCH = -777;
    /** Acquire, Acquire8, AcquireRGB: the trigger, the queueing or the frame wait failed. */
    public static final int ACQUIRE_FAILED = 0xA0133005;

    private ResultCodes() {}

    /**
     * A readable name for a result code.
     *
     * @param code a result code of the library
     * @return the code's name; codes of the camera SDK as "camera SDK error 0x%08X"
     */
    public static String describe(int code) {
        switch (code) {
            case OK: return "success";
            case CONVERTER_MISSING: return "converter entry point missing";
            case LIBRARY_FILE_MISSING:
                return "vendor library file missing, or the library loaded under another file name";
            case LIBRARY_NOT_LOADABLE: return "vendor library file not loadable";
            case FOLDER_TOO_DEEP: return "library folder too deep for the vendor library paths";
            case SDK_ENTRY_MISSING: return "camera SDK entry point missing";
            case SDK_NOT_BOUND: return "camera SDK not bound";
            case NOT_OFFERED: return "setting not offered by the camera";
            case BAD_SETTINGS: return "settings array too short";
            case IMAGE_TOO_LARGE: return "image too large";
            case ARRAY_TOO_SHORT: return "Java array too short for the image";
            case NO_SEGMENT: return "no such recorder segment (1-4)";
            case NO_FRAME_BUFFER: return "no frame buffer of the image size";
            case ROI_MISMATCH: return "ROI read back differs";
            case ACQUIRE_FAILED: return "acquisition failed (trigger, queueing or frame wait)";
            default: return sdkError(code);
        }
    }

    /** True for the codes that {@link #describe} names, false for camera SDK codes. */
    static boolean isLibraryCode(int code) {
        return !describe(code).equals(sdkError(code));
    }

    private static String sdkError(int code) {
        return String.format("camera SDK error 0x%08X", code);
    }
}
