import java.awt.Rectangle;
import java.awt.image.BufferedImage;
import java.io.IOException;
import java.io.Reader;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.Properties;
import java.util.TreeMap;

import javax.imageio.ImageIO;

/**
 * What the demo did and saw with one camera model: the steps, the numbers and
 * the frames kept. A session writes it into the model's folder (the images and
 * run.properties), and the overview and summary read it from there, as models
 * may run in another JVM.
 */
final class ModelRun {
    /** One call (or group of calls) of the session and what it returned. */
    static final class Step {
        final String name;
        final boolean ok;
        final String result;
        final long milliseconds;

        Step(String name, boolean ok, String result, long milliseconds) {
            this.name = name;
            this.ok = ok;
            this.result = result;
            this.milliseconds = milliseconds;
        }
    }

    static final String RESULTS = "run.properties";

    final String model;
    final List<Step> steps = new ArrayList<>();

    // The camera, as described at the open.
    String description = "";
    int width, height, bitDepth;
    boolean colour;
    long serialNumber;
    int cameraType, coolingSetpoint;

    // What the session chose, measured and got back.
    int exposureMs;
    /** Frames triggered since the open; each one goes to the recorder memory as well. */
    int framesTriggered;
    double framesPerSecond;
    int[] displayLimits, balance;
    Rectangle autoRangeRegion, balancePatch;
    int balancePatchIndex = -1;
    /** Grey levels of the chart's black and white patches, before and after AutoMinMax. */
    int[] greyScaleBefore, greyScaleAfter;
    int[] patchColourBefore, patchColourAfter;
    /** Sensor, camera and power supply temperatures (degrees C) after the open and at the end. */
    int[] temperaturesAtOpen, temperaturesAtEnd;
    long storedImages;
    int recorderImageNumber;
    Boolean recorderMatchesLiveFrame;

    BufferedImage raw, greyBefore, greyAfter, colourBefore, colourAfter, recorderImage;

    ModelRun(String model) {
        this.model = model;
    }

    boolean failed() {
        for (Step step : steps) if (!step.ok) return true;
        return steps.isEmpty();
    }

    int maxCount() {
        return bitDepth == 0 ? 0 : (int) ((1L << bitDepth) - 1);
    }

    /** "colour" or "pseudo-colour": what AcquireRGB gives on this camera. */
    String colourKind() {
        return colour ? "colour" : "pseudo-colour";
    }

    /** Sensor temperature at the open and at the end, e.g. "19 -> 12 C". */
    String sensorTemperatures() {
        if (temperaturesAtOpen == null || temperaturesAtEnd == null) return "-";
        return temperaturesAtOpen[0] + " -> " + temperaturesAtEnd[0] + " C";
    }

    String limitsText() {
        return displayLimits == null ? "-" : displayLimits[0] + ".." + displayLimits[1];
    }

    /** "black .. white" grey levels of the chart's ends, e.g. "9..104". */
    static String greyScaleText(int[] levels) {
        return levels == null ? "-" : levels[0] + ".." + levels[1];
    }

    String balanceText() {
        return balance == null ? "-" : balance[0] + "/" + balance[1] + "/" + balance[2];
    }

    /** The histogram of the raw frame kept, by sensor count; null without one. */
    int[] rawHistogram() {
        return raw == null ? null : Frames.histogram(raw, bitDepth);
    }

    /** The summary of several runs: a line each, then every step. */
    static String summary(List<ModelRun> runs, double seconds) {
        StringBuilder s = new StringBuilder("Summary\n");
        s.append(String.format("%-12s %-6s %6s %6s %8s %11s %11s %-12s %s%n", "model", "result", "frames", "exp ms",
                               "frames/s", "limits", "balance", "sensor", "recorder image = raw frame"));
        for (ModelRun run : runs) {
            s.append(String.format(Locale.ROOT, "%-12s %-6s %6d %6d %8.1f %11s %11s %-12s %s%n", run.model,
                                   run.failed() ? "FAILED" : "ok", run.framesTriggered, run.exposureMs,
                                   run.framesPerSecond, run.limitsText(), run.balanceText(), run.sensorTemperatures(),
                                   run.recorderMatchesLiveFrame == null ? "-"
                                   : run.recorderMatchesLiveFrame ? "yes (image " + run.recorderImageNumber + " of "
                                                                    + run.storedImages + ")"
                                   : "NO"));
        }
        s.append("\nSteps\n");
        for (ModelRun run : runs) {
            s.append(run.model).append('\n');
            for (ModelRun.Step step : run.steps)
                s.append(String.format("  %-27s %-6s %5d ms  %s%n", step.name, step.ok ? "ok" : "FAILED",
                                       step.milliseconds, step.result));
        }
        s.append(String.format(Locale.ROOT, "%nDemo session took %.1f s%n", seconds));
        return s.toString();
    }

    // ---- The model's folder ----------------------------------------------------------

    private String[] imageFiles() {
        return new String[] {"raw.png", "grey-before.png", "grey-after.png", colourKind() + "-before.png",
                             colourKind() + "-after.png", "recorder.png"};
    }

    private BufferedImage[] images() {
        return new BufferedImage[] {raw, greyBefore, greyAfter, colourBefore, colourAfter, recorderImage};
    }

    /**
     * Writes the frames kept (raw and recorder images as 16-bit grey PNG, the
     * others as they came) and the results; answers the image files written.
     */
    List<String> write(Path folder) throws IOException {
        Files.createDirectories(folder);
        List<String> written = new ArrayList<>();
        String[] files = imageFiles();
        BufferedImage[] images = images();
        for (int i = 0; i < files.length; i++) {
            if (images[i] == null) continue;
            ImageIO.write(images[i], "png", folder.resolve(files[i]).toFile());
            written.add(files[i]);
        }
        Map<String, String> p = new TreeMap<>();
        p.put("model", model);
        p.put("description", description);
        p.put("camera", join(width, height, bitDepth, colour ? 1 : 0, cameraType, coolingSetpoint));
        p.put("serialNumber", Long.toString(serialNumber));
        p.put("exposureMs", Integer.toString(exposureMs));
        p.put("framesTriggered", Integer.toString(framesTriggered));
        p.put("framesPerSecond", Double.toString(framesPerSecond));
        put(p, "displayLimits", displayLimits);
        put(p, "balance", balance);
        put(p, "autoRangeRegion", autoRangeRegion);
        put(p, "balancePatch", balancePatch);
        p.put("balancePatchIndex", Integer.toString(balancePatchIndex));
        put(p, "greyScaleBefore", greyScaleBefore);
        put(p, "greyScaleAfter", greyScaleAfter);
        put(p, "patchColourBefore", patchColourBefore);
        put(p, "patchColourAfter", patchColourAfter);
        put(p, "temperaturesAtOpen", temperaturesAtOpen);
        put(p, "temperaturesAtEnd", temperaturesAtEnd);
        p.put("storedImages", Long.toString(storedImages));
        p.put("recorderImageNumber", Integer.toString(recorderImageNumber));
        if (recorderMatchesLiveFrame != null)
            p.put("recorderMatchesLiveFrame", recorderMatchesLiveFrame.toString());
        for (int i = 0; i < steps.size(); i++) {
            Step s = steps.get(i);
            p.put(String.format("step.%02d", i), (s.ok ? "ok" : "FAILED") + "|" + s.milliseconds + "|"
                                                         + s.name + "|" + s.result);
        }
        List<String> lines = new ArrayList<>();
        lines.add("# Demo session: " + model);
        // Property file syntax, read back with Properties.load.
        for (Map.Entry<String, String> e : p.entrySet())
            lines.add(e.getKey() + "=" + e.getValue().replace("\\", "\\\\"));
        Files.write(folder.resolve(RESULTS), lines, StandardCharsets.UTF_8);
        return written;
    }

    /** Reads what a session wrote; a folder without results gives a failed run. */
    static ModelRun read(Path folder, String model) throws IOException {
        ModelRun run = new ModelRun(model);
        Path file = folder.resolve(RESULTS);
        if (!Files.isRegularFile(file)) {
            run.steps.add(new Step("session", false, "no results in " + folder, 0));
            return run;
        }
        Properties p = new Properties();
        try (Reader in = Files.newBufferedReader(file, StandardCharsets.UTF_8)) {
            p.load(in);
        }
        run.description = p.getProperty("description", "");
        int[] camera = ints(p, "camera");
        run.width = camera[0];
        run.height = camera[1];
        run.bitDepth = camera[2];
        run.colour = camera[3] != 0;
        run.cameraType = camera[4];
        run.coolingSetpoint = camera[5];
        run.serialNumber = Long.parseLong(p.getProperty("serialNumber"));
        run.exposureMs = Integer.parseInt(p.getProperty("exposureMs"));
        run.framesTriggered = Integer.parseInt(p.getProperty("framesTriggered"));
        run.framesPerSecond = Double.parseDouble(p.getProperty("framesPerSecond"));
        run.displayLimits = ints(p, "displayLimits");
        run.balance = ints(p, "balance");
        run.autoRangeRegion = rectangle(ints(p, "autoRangeRegion"));
        run.balancePatch = rectangle(ints(p, "balancePatch"));
        run.balancePatchIndex = Integer.parseInt(p.getProperty("balancePatchIndex"));
        run.greyScaleBefore = ints(p, "greyScaleBefore");
        run.greyScaleAfter = ints(p, "greyScaleAfter");
        run.patchColourBefore = ints(p, "patchColourBefore");
        run.patchColourAfter = ints(p, "patchColourAfter");
        run.temperaturesAtOpen = ints(p, "temperaturesAtOpen");
        run.temperaturesAtEnd = ints(p, "temperaturesAtEnd");
        run.storedImages = Long.parseLong(p.getProperty("storedImages"));
        run.recorderImageNumber = Integer.parseInt(p.getProperty("recorderImageNumber"));
        String matches = p.getProperty("recorderMatchesLiveFrame");
        run.recorderMatchesLiveFrame = matches == null ? null : Boolean.valueOf(matches);
        for (int i = 0; p.getProperty(String.format("step.%02d", i)) != null; i++) {
            String[] s = p.getProperty(String.format("step.%02d", i)).split("\\|", 4);
            run.steps.add(new Step(s[2], s[0].equals("ok"), s[3], Long.parseLong(s[1])));
        }
        String[] files = run.imageFiles();
        BufferedImage[] images = new BufferedImage[files.length];
        for (int i = 0; i < files.length; i++) {
            Path image = folder.resolve(files[i]);
            if (Files.isRegularFile(image)) images[i] = ImageIO.read(image.toFile());
        }
        run.raw = images[0];
        run.greyBefore = images[1];
        run.greyAfter = images[2];
        run.colourBefore = images[3];
        run.colourAfter = images[4];
        run.recorderImage = images[5];
        return run;
    }

    private static String join(int... values) {
        StringBuilder s = new StringBuilder();
        for (int v : values) s.append(s.length() == 0 ? "" : ",").append(v);
        return s.toString();
    }

    private static void put(Map<String, String> p, String key, int[] values) {
        if (values != null) p.put(key, join(values));
    }

    private static void put(Map<String, String> p, String key, Rectangle r) {
        if (r != null) p.put(key, join(r.x, r.y, r.width, r.height));
    }

    private static int[] ints(Properties p, String key) {
        String value = p.getProperty(key);
        if (value == null) return null;
        String[] parts = value.split(",");
        int[] values = new int[parts.length];
        for (int i = 0; i < parts.length; i++) values[i] = Integer.parseInt(parts[i].trim());
        return values;
    }

    private static Rectangle rectangle(int[] v) {
        return v == null ? null : new Rectangle(v[0], v[1], v[2], v[3]);
    }
}
