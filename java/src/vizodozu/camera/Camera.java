package vizodozu.camera;

import java.awt.Rectangle;
import java.awt.image.BufferedImage;
import java.awt.image.DataBufferByte;
import java.awt.image.DataBufferInt;
import java.awt.image.DataBufferUShort;
import java.io.File;
import java.io.IOException;
import java.io.UncheckedIOException;
import java.util.Arrays;

/**
 * A typed client of the camera on top of the native class
 * {@code VedivuduZuduro_}.
 *
 * <pre>{@code
 * try (Camera camera = Camera.open("C:/camera")) {
 *     CameraSettings settings = CameraSettings.forFullSensor(camera.describe());
 *     settings.exposure = 20;
 *     camera.setUp(settings);
 *     camera.start();
 *     BufferedImage frame = camera.grabGrey(true);
 *     camera.stop();
 * }
 * }</pre>
 *
 * <p><b>Failures.</b> Every method that calls a native method which answers a
 * result code throws {@link CameraException} (unchecked, carrying the code and
 * its name) when the code is not 0: {@link #open}, {@link #setUp},
 * {@link #start}, {@link #stop}, {@link #close}, the grab and acquire methods
 * and {@link #readRecorderImage}. {@link #autoDisplayRange},
 * {@link #whiteBalance} and {@link #recorderStatus} have no code to check and
 * never throw it. Arguments the library would not check (a short array, a
 * region outside the image) are refused with {@link IllegalArgumentException}
 * before any native call; calls out of order (a grab before {@link #setUp},
 * anything after {@link #close}) with {@link IllegalStateException}.
 *
 * <p>One camera per process, as the library drives one: a second
 * {@link #open} before {@link #close} is refused. The methods are
 * synchronized, so calls from several threads take turns (a grab holds the
 * camera for up to the exposure time plus 5 s).
 */
public final class Camera implements AutoCloseable {
    /** The smallest region {@link #whiteBalance} measures: two colour cells each way. */
    public static final int WHITE_BALANCE_MIN_SIZE = 4;

    /** Canonical folder the library was loaded from by this class; null until then. */
    private static String libraryFolder;
    /** The camera opened and not yet closed in this JVM; null when none. */
    private static Camera openCamera;

    private final NativeCamera camera;
    private final CameraDescription description;
    private boolean closed;
    /** True after a close that failed, until one succeeds. */
    private boolean closeFailed;
    /** Image size of the last successful setUp; 0 before it and after a failed one. */
    private int imageWidth;
    private int imageHeight;
    /** The answer of the last recorderStatus(): the library reads recorder images in its sizes. */
    private RecorderStatus recorderStatus;

    private Camera(NativeCamera camera, CameraDescription description) {
        this.camera = camera;
        this.description = description;
    }

    /**
     * Loads the library from the folder (once per JVM) and opens the camera.
     *
     * @param folder the folder that holds VizodozuCameraNative.dll, the camera SDK and the converter
     * @return the open camera
     * @throws CameraException with InitCamera's code when the camera cannot be opened, or with ReleaseCamera's
     *     when the camera before, whose close failed, cannot be released now either
     * @throws IllegalStateException when a camera is open, or the library was loaded from another folder
     * @throws UnsatisfiedLinkError when the folder lacks one of the three libraries or holds one built for
     *     another machine than this JVM's ({@link LibraryFolder#check}), or the library cannot be loaded
     */
    public static Camera open(String folder) {
        retryFailedClose();
        synchronized (Camera.class) {
            if (openCamera != null) throw new IllegalStateException("a camera is open: close it first (one per process)");
            load(folder);
            NativeCamera camera = new NativeCamera();
            int[] result = camera.initCamera();
            if (result[0] != ResultCodes.OK) {
                // A failure after the camera was opened leaves it open; without a camera this answers 0 at once.
                camera.releaseCamera();
                throw new CameraException("InitCamera", result[0]);
            }
            Camera opened = new Camera(camera, CameraDescription.fromInitResult(result));
            openCamera = opened;
            return opened;
        }
    }

    /**
     * Releases again the open camera if its close failed. A caller that drops
     * a camera whose close threw (try-with-resources does) could otherwise
     * never open another in this JVM.
     *
     * @throws CameraException with ReleaseCamera's code when the release fails again
     */
    static void retryFailedClose() {
        Camera previous;
        synchronized (Camera.class) {
            previous = openCamera;
        }
        if (previous != null && previous.closeFailed()) previous.close();
    }

    private synchronized boolean closeFailed() {
        return closeFailed;
    }

    /**
     * Whether a camera of this JVM is open from a folder.
     *
     * @param canonicalFolder the folder's canonical path
     * @return true between the open and the close of a camera from that folder
     */
    static boolean isOpenFrom(String canonicalFolder) {
        synchronized (Camera.class) {
            return openCamera != null && canonicalFolder.equals(libraryFolder);
        }
    }

    // A JVM binds the native methods to the first library file that offers
    // them, so a second folder would quietly go on using the first one.
    private static void load(String folder) {
        String canonical;
        try {
            canonical = new File(folder).getCanonicalPath();
        } catch (IOException e) {
            throw new UncheckedIOException(e);
        }
        if (libraryFolder == null) {
            LibraryFolder.check(canonical);
            NativeCamera.loadFrom(canonical);
            libraryFolder = canonical;
        } else if (!libraryFolder.equals(canonical)) {
            throw new IllegalStateException("the library is loaded from " + libraryFolder + ", not " + canonical);
        }
    }

    /**
     * What the camera is.
     *
     * @return the description InitCamera gave at the open
     */
    public CameraDescription describe() {
        return description;
    }

    /**
     * Applies the settings; the camera is stopped afterwards. On success the
     * settings' ROI fields hold the ROI the camera applied, which fixes the
     * image size ({@link #imageWidth()}, {@link #imageHeight()}). After a
     * failure no image size is known until the next successful call.
     *
     * <p>With a non-zero ADC setting the camera centres the ROI it is sent, so
     * an applied ROI that snapping left off-centre moves once more when it is
     * sent again (on a 2048-pixel sensor with steps of 32, x 101-1800 becomes
     * 97-1920, and 97-1920 becomes 97-1952). To repeat a request exactly, set
     * its ROI again before each call.
     *
     * @param settings the settings to apply; their ROI fields receive the ROI applied
     * @throws CameraException with SetUpCamera's code
     */
    public synchronized void setUp(CameraSettings settings) {
        requireOpen();
        int[] elements = settings.toArray();
        imageWidth = 0;
        imageHeight = 0;
        check("SetUpCamera", camera.setUpCamera(elements));
        int[] roi = appliedRoi(description, settings, elements);
        settings.roiX1 = roi[0];
        settings.roiX2 = roi[1];
        settings.roiY1 = roi[2];
        settings.roiY2 = roi[3];
        imageWidth = settings.imageWidth();
        imageHeight = settings.imageHeight(description);
    }

    /**
     * The ROI the camera holds after a successful SetUpCamera, as x1, x2, y1,
     * y2. The library writes it back only when it had to send it: when the
     * camera already held the ROI it makes of the request, the array keeps the
     * request, and that ROI is formed here by the library's rule.
     */
    static int[] appliedRoi(CameraDescription camera, CameraSettings request, int[] afterCall) {
        int[] sent = {request.roiX1, request.roiX2, request.roiY1, request.roiY2};
        int[] readBack = {afterCall[CameraSettings.ROI_X1], afterCall[CameraSettings.ROI_X2],
                          afterCall[CameraSettings.ROI_Y1], afterCall[CameraSettings.ROI_Y2]};
        return Arrays.equals(sent, readBack) ? shapedRoi(camera, request) : readBack;
    }

    /**
     * The ROI (x1, x2, y1, y2) the library makes of a request: with a non-zero
     * ADC setting centred horizontally on the binned sensor (growing on the side
     * with the larger margin), then snapped to the camera's steps (first pixel
     * one past a multiple, last pixel on a multiple). Values are 16 bits wide.
     * A copy of the library's rule, needed because the library answers nothing
     * when the camera already held the ROI; RoiRuleTest holds the two together.
     */
    static int[] shapedRoi(CameraDescription camera, CameraSettings request) {
        int x1 = request.roiX1 & 0xFFFF, x2 = request.roiX2 & 0xFFFF;
        int y1 = request.roiY1 & 0xFFFF, y2 = request.roiY2 & 0xFFFF;
        if ((request.adcSetting & 0xFFFF) != 0 && request.binningHorizontal != 0) {
            int width = camera.maxWidth / request.binningHorizontal;
            int leftMargin = x1 - 1, rightMargin = width - x2;
            if (leftMargin > rightMargin) x1 = (width - x2 + 1) & 0xFFFF;
            else if (leftMargin < rightMargin) x2 = (width - x1 + 1) & 0xFFFF;
        }
        int h = camera.roiStepHorizontal, v = camera.roiStepVertical;
        if (h > 1) { x1 = x1 / h * h + 1; x2 = x2 / h * h; }
        if (v > 1) { y1 = y1 / v * v + 1; y2 = y2 / v * v; }
        return new int[] {x1, x2, y1, y2};
    }

    /**
     * Width of the images.
     *
     * @return the width of the last successful {@link #setUp}'s images in pixels; 0 without one
     */
    public synchronized int imageWidth() { return imageWidth; }

    /**
     * Height of the images.
     *
     * @return the height of the last successful {@link #setUp}'s images in pixels (both halves of a double
     *     image); 0 without one
     */
    public synchronized int imageHeight() { return imageHeight; }

    /**
     * Starts recording (needs a successful {@link #setUp}).
     *
     * @throws CameraException with RunCOCAsVIDEO's code
     */
    public synchronized void start() {
        requireOpen();
        check("RunCOCAsVIDEO", camera.runCocAsVideo());
    }

    /**
     * Stops recording and empties the frame queue.
     *
     * @throws CameraException with StopCOC's code
     */
    public synchronized void stop() {
        requireOpen();
        check("StopCOC", camera.stopCoc());
    }

    /**
     * Releases the camera (stops it, frees its buffers, closes it). Does
     * nothing when already closed. After a failure this camera counts as open
     * until a close succeeds: when stopping the camera or freeing a buffer
     * failed, the camera is still open and the next close tries the release
     * again; when the close itself failed, the library has already let the
     * camera go, and the next close succeeds at once. A camera dropped after
     * a failed close (as try-with-resources drops it) is closed again by the
     * next {@link #open}, or by a change of its {@link SimulatorFolder}.
     *
     * @throws CameraException with ReleaseCamera's code
     */
    @Override
    public void close() {
        synchronized (this) {
            if (closed) return;
            int code = camera.releaseCamera();
            closeFailed = code != ResultCodes.OK;
            check("ReleaseCamera", code);
            closed = true;
            recorderStatus = null;
        }
        synchronized (Camera.class) {
            if (openCamera == this) openCamera = null;
        }
    }

    /**
     * One frame as 8-bit grey through the display range.
     *
     * @param newFrame true: trigger (in software trigger mode) and wait for a new
     *     frame; false: wait for the frame already queued, or take the last one
     * @return a new image of type TYPE_BYTE_GRAY
     * @throws CameraException with Acquire8's code
     */
    public synchronized BufferedImage grabGrey(boolean newFrame) {
        requireImageSize();
        BufferedImage image = new BufferedImage(imageWidth, imageHeight, BufferedImage.TYPE_BYTE_GRAY);
        acquireGrey(((DataBufferByte) image.getRaster().getDataBuffer()).getData(), newFrame);
        return image;
    }

    /**
     * One frame in colour (a colour sensor) or pseudo-colour (a monochrome one).
     *
     * @param newFrame true: trigger (in software trigger mode) and wait for a new
     *     frame; false: wait for the frame already queued, or take the last one
     * @return a new image of type TYPE_INT_RGB
     * @throws CameraException with AcquireRGB's code
     */
    public synchronized BufferedImage grabColour(boolean newFrame) {
        requireImageSize();
        BufferedImage image = new BufferedImage(imageWidth, imageHeight, BufferedImage.TYPE_INT_RGB);
        acquireColour(((DataBufferInt) image.getRaster().getDataBuffer()).getData(), newFrame);
        return image;
    }

    /**
     * One frame as the camera's unsigned 16-bit counts (left-aligned: a 12-bit
     * count c reads as c x 16).
     *
     * @param newFrame true: trigger (in software trigger mode) and wait for a new
     *     frame; false: wait for the frame already queued, or take the last one
     * @return a new image of type TYPE_USHORT_GRAY
     * @throws CameraException with Acquire's code
     */
    public synchronized BufferedImage grabRaw(boolean newFrame) {
        requireImageSize();
        BufferedImage image = new BufferedImage(imageWidth, imageHeight, BufferedImage.TYPE_USHORT_GRAY);
        acquireRaw(((DataBufferUShort) image.getRaster().getDataBuffer()).getData(), newFrame);
        return image;
    }

    /**
     * Like {@link #grabGrey} into the caller's array of at least
     * {@code imageWidth() * imageHeight()} elements, row by row; left unchanged
     * on failure. The data array of an image from grabGrey fits, so an image
     * can be refilled in place.
     *
     * @param pixels the array the frame is written into
     * @param newFrame true: trigger (in software trigger mode) and wait for a new
     *     frame; false: wait for the frame already queued, or take the last one
     * @throws CameraException with Acquire8's code
     */
    public synchronized void acquireGrey(byte[] pixels, boolean newFrame) {
        requireLength(pixels.length);
        check("Acquire8", camera.acquire8(pixels, newFrame));
    }

    /**
     * Like {@link #grabColour} into the caller's array of 0x00RRGGBB pixels (see {@link #acquireGrey}).
     *
     * @param pixels the array the frame is written into
     * @param newFrame true: trigger (in software trigger mode) and wait for a new
     *     frame; false: wait for the frame already queued, or take the last one
     * @throws CameraException with AcquireRGB's code
     */
    public synchronized void acquireColour(int[] pixels, boolean newFrame) {
        requireLength(pixels.length);
        check("AcquireRGB", camera.acquireRgb(pixels, newFrame));
    }

    /**
     * Like {@link #grabRaw} into the caller's array (see {@link #acquireGrey});
     * read the shorts as unsigned ({@code pixel & 0xFFFF}).
     *
     * @param pixels the array the frame is written into
     * @param newFrame true: trigger (in software trigger mode) and wait for a new
     *     frame; false: wait for the frame already queued, or take the last one
     * @throws CameraException with Acquire's code
     */
    public synchronized void acquireRaw(short[] pixels, boolean newFrame) {
        requireLength(pixels.length);
        check("Acquire", camera.acquire(pixels, newFrame));
    }

    /**
     * Sets the display range from the histogram of a region of the last frame
     * and returns it as {min, max} in sensor counts. The next {@link #setUp}
     * replaces it with the settings' display limits: copy it into them to keep it.
     *
     * @param region 0-based, in pixels of the current image
     * @param useAreaThreshold cut a tenth of the region at each end instead of 50 pixels
     * @return the display limits {min, max}; the current ones, unchanged, without a frame
     */
    public synchronized int[] autoDisplayRange(Rectangle region, boolean useAreaThreshold) {
        return camera.autoMinMax(useAreaThreshold ? 1 : 0, regionArray(region, 1));
    }

    /**
     * Measures the colour balance in a region of the last frame (its start and
     * size rounded down to even numbers), applies it and returns it as
     * {red, green, blue}. The next {@link #setUp} replaces it with the settings'
     * balance: copy it into them to keep it.
     *
     * @param region 0-based, in pixels of the current image, at least 4 x 4:
     *     the measurement takes whole colour cells, two or more each way, and a
     *     smaller region would come back as the neutral balance 100/100/100,
     *     replacing the one set
     * @return the balance {red, green, blue}; the current one, unchanged, without a frame
     */
    public synchronized int[] whiteBalance(Rectangle region) {
        return camera.whiteBalance(regionArray(region, WHITE_BALANCE_MIN_SIZE));
    }

    /**
     * The recorder memory's segments and the temperatures. Its sizes serve {@link #readRecorderImage}.
     *
     * @return the status as QryCamRam reports it (zeros where the query fails)
     */
    public synchronized RecorderStatus recorderStatus() {
        requireOpen();
        recorderStatus = RecorderStatus.fromQueryResult(camera.qryCamRam());
        return recorderStatus;
    }

    /**
     * Reads one stored image of a segment in the size that the last
     * {@link #recorderStatus()} reported for it. The segment being recorded
     * into cannot be read while recording.
     *
     * @param segment 1-4
     * @param imageNumber from 1, the oldest valid image first
     * @return a new image of type TYPE_USHORT_GRAY
     * @throws CameraException with LoadCamRam's code
     * @throws IllegalStateException without a recorderStatus() since the open, or when it reported no images there
     */
    public synchronized BufferedImage readRecorderImage(int segment, int imageNumber) {
        requireOpen();
        RecorderStatus.index(segment);
        if (recorderStatus == null) throw new IllegalStateException("call recorderStatus() first");
        int width = recorderStatus.imageWidth(segment), height = recorderStatus.imageHeight(segment);
        if (width <= 0 || height <= 0)
            throw new IllegalStateException("recorder segment " + segment + " held no images at the last recorderStatus()");
        BufferedImage image = new BufferedImage(width, height, BufferedImage.TYPE_USHORT_GRAY);
        check("LoadCamRam", camera.loadCamRam(segment, imageNumber,
                                              ((DataBufferUShort) image.getRaster().getDataBuffer()).getData()));
        return image;
    }

    private static void check(String operation, int code) {
        if (code != ResultCodes.OK) throw new CameraException(operation, code);
    }

    private void requireOpen() {
        if (closed) throw new IllegalStateException("the camera is closed");
    }

    private void requireImageSize() {
        requireOpen();
        if (imageWidth == 0) throw new IllegalStateException("no image size: set the camera up first");
    }

    // The library reads the whole image into the array and does not clip regions.
    private void requireLength(int length) {
        requireImageSize();
        if (length < (long) imageWidth * imageHeight)
            throw new IllegalArgumentException("array of " + length + " elements for an image of " + imageWidth
                                               + " x " + imageHeight);
    }

    private int[] regionArray(Rectangle region, int minimumSize) {
        requireImageSize();
        if (region.x < 0 || region.y < 0 || region.width < 1 || region.height < 1
            || (long) region.x + region.width > imageWidth || (long) region.y + region.height > imageHeight)
            throw new IllegalArgumentException("region " + region + " is not inside the " + imageWidth + " x "
                                               + imageHeight + " image");
        if (region.width < minimumSize || region.height < minimumSize)
            throw new IllegalArgumentException("region " + region + " is smaller than " + minimumSize + " x "
                                               + minimumSize);
        return new int[] {region.x, region.y, region.width, region.height};
    }
}
