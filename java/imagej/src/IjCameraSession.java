import ij.IJ;
import ij.ImagePlus;
import ij.ImageStack;
import ij.gui.Roi;
import ij.process.ImageProcessor;
import ij.process.ShortProcessor;

import java.awt.GraphicsEnvironment;
import java.awt.Rectangle;
import java.awt.image.BufferedImage;
import java.awt.image.DataBufferUShort;

import vizodozu.camera.Camera;
import vizodozu.camera.CameraDescription;
import vizodozu.camera.CameraException;
import vizodozu.camera.CameraSettings;
import vizodozu.camera.RecorderStatus;

/**
 * The plugin's one camera (the library drives one per process): the open
 * client, the settings last applied, the live view and its image. The
 * commands of {@link Vizodozu_Camera} call these methods; they throw
 * {@link CameraException}, {@link IllegalStateException} or
 * {@link IllegalArgumentException} and never show dialogs, so that they also
 * run without a display.
 */
final class IjCameraSession {
    /** How the live view shows frames. */
    enum DisplayMode {
        BY_SENSOR("By sensor"), GREY("Grey"), COLOUR("Colour or pseudo-colour"), RAW("Raw 16-bit");

        final String label;

        DisplayMode(String label) { this.label = label; }

        static String[] labels() {
            DisplayMode[] modes = values();
            String[] labels = new String[modes.length];
            for (int i = 0; i < modes.length; i++) labels[i] = modes[i].label;
            return labels;
        }

        static DisplayMode ofLabel(String label) {
            for (DisplayMode mode : values()) if (mode.label.equals(label) || mode.name().equals(label)) return mode;
            return BY_SENSOR;
        }
    }

    static final String LIVE_TITLE = "Camera live";
    /** How long a command's result stays in the status bar before the live frame counter comes back. */
    private static final long RESULT_STATUS_MILLIS = 4000;

    private static IjCameraSession current;
    private static boolean shutdownHookAdded;

    private final Camera camera;
    private final String folder;
    private final CameraDescription description;
    private CameraSettings settings;
    private boolean setUpDone;
    private boolean recording;
    private volatile boolean releaseFailed;  // set under the class's lock, read under the session's
    private DisplayMode displayMode = DisplayMode.BY_SENSOR;
    private IjLiveView live;
    private IjLiveView lastLive;
    private ImagePlus liveImage;
    private IjLiveView.Kind liveKind;
    private int snaps;

    private IjCameraSession(Camera camera, String folder) {
        this.camera = camera;
        this.folder = folder;
        this.description = camera.describe();
        this.settings = CameraSettings.forFullSensor(description);
    }

    /** The open session, or null. */
    static synchronized IjCameraSession current() {
        return current;
    }

    /**
     * The open session, opening the camera from the folder first when none is open.
     *
     * @throws CameraException when the camera cannot be opened
     * @throws IllegalStateException when the library was loaded from another folder in this ImageJ
     * @throws UnsatisfiedLinkError when the library cannot be loaded
     */
    static synchronized IjCameraSession open(String folder) {
        // A camera whose release failed is of no use (after a failed close step the library has let it go):
        // release it again, then open it anew.
        if (current != null && current.releaseFailed) closeCurrent();
        if (current == null) {
            current = new IjCameraSession(Camera.open(folder), folder);
            if (!shutdownHookAdded) {
                // Quitting ImageJ with the camera open: release it, as Close Camera would.
                Runtime.getRuntime().addShutdownHook(new Thread(IjCameraSession::closeQuietly, "Camera release"));
                shutdownHookAdded = true;
            }
        }
        return current;
    }

    private static void closeQuietly() {
        try {
            closeCurrent();
        } catch (RuntimeException e) {
            System.err.println("Camera release at exit: " + e.getMessage());
        }
    }

    /** Stops the live view and releases the camera; the next command opens it again. */
    static synchronized void closeCurrent() {
        if (current == null) return;
        IjCameraSession session = current;
        session.stopLive();
        session.releaseFailed = true;  // until the close succeeds
        session.camera.close();
        current = null;
    }

    /** True after a failed Close Camera: the next command releases the camera again and opens it anew. */
    boolean releaseFailed() {
        return releaseFailed;
    }

    String folder() { return folder; }

    CameraDescription description() { return description; }

    Camera camera() { return camera; }

    synchronized DisplayMode displayMode() { return displayMode; }

    synchronized void setDisplayMode(DisplayMode mode) { displayMode = mode; }

    /** A copy of the settings last applied (or to be applied first). */
    synchronized CameraSettings settings() {
        return copy(settings);
    }

    /** The live image while it is open (it stays after the view stops), else null. */
    synchronized ImagePlus liveImage() {
        if (liveImage != null && liveImage.getProcessor() == null) liveImage = null;  // closed and flushed
        return liveImage;
    }

    synchronized boolean isRecording() {
        return recording;
    }

    synchronized boolean isLive() {
        return live != null && live.isRunning();
    }

    /** Frames shown by the running live view, or by the last one after it stopped. */
    synchronized long liveFrames() {
        return lastLive == null ? 0 : lastLive.framesShown();
    }

    // ---- Settings --------------------------------------------------------------------

    /**
     * Applies settings (SetUpCamera); their ROI fields then hold the ROI the
     * camera applied. A running live view stops for it and starts again in
     * the new image size. When the camera refuses them, a running live view
     * goes on with the settings before (a mistyped value does not end an
     * experiment's view) and the refusal is thrown.
     *
     * @throws CameraException with SetUpCamera's code; the settings before stay
     */
    synchronized void apply(CameraSettings request) {
        boolean wasLive = stopLive();
        CameraSettings next = copy(request);
        recording = false;  // SetUpCamera stops the camera, also when it fails
        setUpDone = false;  // after a failure the next command applies the last good settings again
        try {
            camera.setUp(next);
        } catch (CameraException refused) {
            if (wasLive) {
                try {
                    startLive();
                } catch (RuntimeException again) {
                    refused.addSuppressed(again);
                }
            }
            throw refused;
        }
        settings = next;
        setUpDone = true;
        request.roiX1 = next.roiX1;
        request.roiX2 = next.roiX2;
        request.roiY1 = next.roiY1;
        request.roiY2 = next.roiY2;
        if (wasLive) startLive();
    }

    /**
     * Sets the request's ROI to cover a selection on an image taken with the
     * applied settings, at the request's binning, grown outwards onto the
     * camera's ROI grid (the library would otherwise move the last column and
     * row inwards and cut the selection).
     */
    static void roiFromSelection(CameraSettings request, CameraSettings applied, Rectangle selection,
                                 CameraDescription camera) {
        int rows = applied.roiY2 - applied.roiY1 + 1;
        Rectangle image = new Rectangle(0, 0, applied.imageWidth(), rows);  // the first image of a double image
        Rectangle inside = selection.intersection(image);
        if (inside.isEmpty()) throw new IllegalArgumentException("the selection lies outside the image");
        int[] x = onGrid(applied.roiX1 - 1 + inside.x, inside.width, applied.binningHorizontal,
                         request.binningHorizontal, camera.maxWidth, camera.roiStepHorizontal);
        int[] y = onGrid(applied.roiY1 - 1 + inside.y, inside.height, applied.binningVertical,
                         request.binningVertical, camera.maxHeight, camera.roiStepVertical);
        request.roiX1 = x[0];
        request.roiX2 = x[1];
        request.roiY1 = y[0];
        request.roiY2 = y[1];
    }

    /** First and last binned pixel (1-based) covering start..start+length of one axis. */
    private static int[] onGrid(int start, int length, int fromBinning, int toBinning, int sensorPixels, int step) {
        fromBinning = Math.max(1, fromBinning);
        toBinning = Math.max(1, toBinning);
        step = Math.max(1, step);
        long sensorStart = (long) start * fromBinning, sensorEnd = (long) (start + length) * fromBinning;
        long first = sensorStart / toBinning, end = (sensorEnd + toBinning - 1) / toBinning;  // 0-based, end exclusive
        long lastOnGrid = sensorPixels / toBinning / step * step;
        first = first / step * step;
        end = Math.min((end + step - 1) / step * step, lastOnGrid);
        if (end <= first) end = Math.min(first + step, lastOnGrid);
        return new int[] {(int) first + 1, (int) end};
    }

    private synchronized void ensureSetUp() {
        if (!setUpDone) apply(settings);
    }

    private synchronized void ensureRecording() {
        ensureSetUp();
        if (!recording) {
            camera.start();
            recording = true;
        }
    }

    // ---- Live view -------------------------------------------------------------------

    /** The kind of live image the display mode gives on this camera. */
    IjLiveView.Kind liveKind(DisplayMode mode) {
        switch (mode) {
            case GREY: return IjLiveView.Kind.GREY;
            case COLOUR: return IjLiveView.Kind.COLOUR;
            case RAW: return IjLiveView.Kind.RAW;
            default: return description.colourSensor ? IjLiveView.Kind.COLOUR : IjLiveView.Kind.GREY;
        }
    }

    /** Starts recording and the live view (does nothing while it runs); returns the live image. */
    synchronized ImagePlus startLive() {
        if (isLive()) return liveImage;
        stopLive();  // a view that ended by itself: stop the camera cleanly first
        ensureRecording();
        IjLiveView.Kind kind = liveKind(displayMode);
        int width = camera.imageWidth(), height = camera.imageHeight();
        ImagePlus image = liveImage();
        if (!IjLiveView.fits(image, kind, width, height)) {
            if (image != null) {
                image.changes = false;
                image.close();
            }
            image = new ImagePlus(LIVE_TITLE, IjLiveView.newProcessor(kind, width, height));
        }
        image.setTitle(LIVE_TITLE);
        if (kind == IjLiveView.Kind.RAW) image.setDisplayRange(rawDisplayMin(), rawDisplayMax());
        ImagePlus shown = image;
        liveImage = shown;
        liveKind = kind;
        IjLiveView view = new IjLiveView(camera, shown, kind, settings.triggerMode == CameraSettings.TriggerMode.EXTERNAL,
                                         frameWaitMillis() + 1000, () -> liveWindowClosed(shown));
        view.onFailed(() -> liveFailed(view));
        live = lastLive = view;
        view.start();
        if (!GraphicsEnvironment.isHeadless()) shown.show();
        return shown;
    }

    /** Stops the live view and recording; the live image stays. True when a view was running. */
    synchronized boolean stopLive() {
        if (live == null) return false;
        IjLiveView view = live;
        live = null;
        boolean wasRunning = view.isRunning();
        view.stop();
        if (recording) {
            recording = false;
            camera.stop();
        }
        if (liveImage != null && liveImage.getProcessor() != null) liveImage.setTitle(LIVE_TITLE + " (stopped)");
        return wasRunning;
    }

    // A camera call ended the view: stop recording and mark the image stopped, as Stop Live View does.
    private synchronized void liveFailed(IjLiveView view) {
        if (live != view) return;
        try {
            stopLive();
        } catch (RuntimeException e) {
            IJ.log("Camera: stopping after the failure failed too: " + e.getMessage());
        }
    }

    private synchronized void liveWindowClosed(ImagePlus image) {
        if (live != null && live.image() == image) stopLive();
        if (liveImage == image) liveImage = null;
    }

    /** The longest a frame wait may take: the exposure time in ms plus 5 s. */
    private long frameWaitMillis() {
        double unit = settings.exposureTimebase == CameraSettings.Timebase.NANOSECONDS ? 1e-6
                    : settings.exposureTimebase == CameraSettings.Timebase.MICROSECONDS ? 1e-3 : 1;
        return (long) Math.ceil(Math.max(0, settings.exposure) * unit) + 5000;
    }

    // ---- Snap ------------------------------------------------------------------------

    /** A new 16-bit image of one new frame as the camera delivers it (counts left-aligned). */
    synchronized ImagePlus snap() {
        boolean recordingBefore = recording;
        ensureRecording();
        BufferedImage raw;
        try {
            raw = camera.grabRaw(true);
        } finally {
            if (!recordingBefore && !isLive()) {
                recording = false;
                camera.stop();
            }
        }
        short[] pixels = ((DataBufferUShort) raw.getRaster().getDataBuffer()).getData();
        ImagePlus image = new ImagePlus("Snap " + (++snaps),
                                        new ShortProcessor(raw.getWidth(), raw.getHeight(), pixels, null));
        image.setDisplayRange(rawDisplayMin(), rawDisplayMax());
        image.setProperty("Info", info());
        return image;
    }

    /** Left shift of a count in the camera's 16-bit pixels. */
    int countShift() {
        return Math.max(0, 16 - description.bitDepth);
    }

    private double rawDisplayMin() {
        return (double) settings.displayMin * (1 << countShift());
    }

    private double rawDisplayMax() {
        return Math.min(65535.0, (double) (settings.displayMax + 1) * (1 << countShift()) - 1);
    }

    private String info() {
        return description + "\nROI x " + settings.roiX1 + "-" + settings.roiX2 + ", y " + settings.roiY1 + "-"
               + settings.roiY2 + ", binning " + settings.binningHorizontal + " x " + settings.binningVertical
               + "\nexposure " + settings.exposure + " " + settings.exposureTimebase.name().toLowerCase()
               + "\ncounts left-aligned in 16 bits: a count c reads as c x " + (1 << countShift()) + "\n";
    }

    // ---- Display range and white balance ----------------------------------------------

    /**
     * The region to measure: the live image's area selection, clipped to the
     * frame, or the whole frame; a selection below minimum x minimum pixels
     * is refused, naming the command.
     */
    synchronized Rectangle measuredRegion(int minimum, String command) {
        ensureSetUp();
        int width = camera.imageWidth(), height = camera.imageHeight();
        Rectangle frame = new Rectangle(0, 0, width, height);
        ImagePlus image = liveImage();
        Roi roi = image == null || image.getWidth() != width || image.getHeight() != height ? null : image.getRoi();
        if (roi == null || !roi.isArea()) return frame;
        Rectangle region = roi.getBounds().intersection(frame);
        if (region.width < minimum || region.height < minimum)
            throw new IllegalArgumentException("the selection covers less than " + minimum + " x " + minimum
                                               + " pixels of the frame, the least " + command + " measures");
        return region;
    }

    /**
     * Sets the camera's display range from the histogram of the selection (or
     * the whole frame) of the last frame, keeps it for later set-ups, shows the
     * live image through it and returns it as {min, max} in counts.
     */
    synchronized int[] autoDisplayRange() {
        int[] limits = camera.autoDisplayRange(measuredRegion(2, "Auto Display Range"), false);
        settings.displayMin = limits[0];
        settings.displayMax = limits[1];
        showAgain();
        return limits;
    }

    /**
     * Measures and applies the colour balance in the selection (or the whole
     * frame), keeps it for later set-ups, shows the live image with it and
     * returns it as {red, green, blue}.
     */
    synchronized int[] whiteBalance() {
        int[] gains = camera.whiteBalance(measuredRegion(Camera.WHITE_BALANCE_MIN_SIZE, "White Balance"));
        settings.balanceRed = gains[0];
        settings.balanceGreen = gains[1];
        settings.balanceBlue = gains[2];
        showAgain();
        return gains;
    }

    /** Shows the live image with the changed display: at once when stopped, with the next frame when live. */
    private void showAgain() {
        ImagePlus image = liveImage();
        if (image == null) return;
        if (isLive()) {
            live.setRawDisplayRange(rawDisplayMin(), rawDisplayMax());
            live.holdStatus(RESULT_STATUS_MILLIS);  // the command shows its result there next
        } else if (IjLiveView.fits(image, liveKind, camera.imageWidth(), camera.imageHeight())) {
            IjLiveView.showLastFrame(camera, image, liveKind, rawDisplayMin(), rawDisplayMax());
        }
    }

    // ---- Recorder memory ---------------------------------------------------------------

    /** Stops the live view and recording (the segment recorded into cannot be read) and queries the memory. */
    synchronized RecorderStatus recorderStatus() {
        stopLive();
        if (recording) {
            recording = false;
            camera.stop();
        }
        return camera.recorderStatus();
    }

    /**
     * Reads images first..first+count-1 (from 1, oldest first) of a recorder
     * segment into a 16-bit stack.
     */
    synchronized ImagePlus readRecorder(int segment, int first, int count) {
        RecorderStatus status = recorderStatus();
        long stored = status.imageCount(segment);
        if (stored == 0) throw new IllegalArgumentException("recorder segment " + segment + " holds no images");
        if (count < 1) throw new IllegalArgumentException("read at least one image (asked for " + count + ")");
        if (first < 1 || first + (long) count - 1 > stored)
            throw new IllegalArgumentException("images " + first + " to " + (first + (long) count - 1) + " of segment "
                                               + segment + ", which holds " + stored);
        int width = status.imageWidth(segment), height = status.imageHeight(segment);
        ImageStack stack = new ImageStack(width, height);
        for (int n = first; n < first + count; n++) {
            BufferedImage image = camera.readRecorderImage(segment, n);
            short[] pixels = ((DataBufferUShort) image.getRaster().getDataBuffer()).getData();
            stack.addSlice("segment " + segment + " image " + n, new ShortProcessor(width, height, pixels, null));
        }
        ImagePlus images = new ImagePlus("Recorder segment " + segment + " images " + first + "-" + (first + count - 1),
                                         stack);
        images.setDisplayRange(rawDisplayMin(), rawDisplayMax());
        return images;
    }

    private static CameraSettings copy(CameraSettings settings) {
        return CameraSettings.fromArray(settings.toArray());
    }
}
