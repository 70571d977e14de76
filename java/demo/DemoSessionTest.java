import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.awt.image.BufferedImage;
import java.awt.image.Raster;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Map;

import javax.imageio.ImageIO;

import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;

/**
 * The demo session end to end, started as scripts/demo.sh starts it: a JVM of
 * its own on a fresh output folder, which runs the camera sessions in another
 * under -Xcheck:jni and draws the overview itself. Judged by its exit status,
 * its output (the session JVM's included) and the files it wrote, read back
 * with ImageIO. Each run passes its output on, so a JNI warning in either JVM
 * also fails the ctest entry.
 */
class DemoSessionTest {
    /** What the simulator's models are, as the images must show. */
    record Model(int width, int height, int bits, boolean colour) {}

    static final Map<String, Model> MODELS = Map.of(
        "mono12-2048", new Model(2048, 2048, 12, false),
        "mono14-1600", new Model(1600, 1200, 14, false),
        "mono16-512", new Model(512, 512, 16, false),
        "color12-p1", new Model(1392, 1040, 12, true),
        "color12-p3", new Model(1392, 1040, 12, true));

    record Run(int exitStatus, String output, Path folder) {}

    private static Run defaultRun;

    @BeforeAll
    static void runTheDefaultSession() throws Exception {
        defaultRun = demo("default");
    }

    /** Runs the demo into a new scratch folder, the options after --out. */
    static Run demo(String name, String... options) throws Exception {
        Path folder = Files.createTempDirectory(Path.of(System.getProperty("vz.scratch")), "DemoSession-" + name + "-")
            .resolve("out");
        List<String> command = new ArrayList<>(List.of(
            Path.of(System.getProperty("java.home"), "bin", "java").toString(), "-Djava.awt.headless=true", "-cp", System.getProperty("vz.demo.classpath"), "DemoSession",
            "--stage", System.getProperty("vz.stage"), "--out", folder.toString()));
        command.addAll(Arrays.asList(options));
        Process process = new ProcessBuilder(command).redirectErrorStream(true).start();
        String output = new String(process.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
        int status = process.waitFor();
        System.out.println(output);
        return new Run(status, output, folder);
    }

    @Test
    void theDefaultSessionSucceedsUnderTheJniCheckAndNamesItsOutput() throws IOException {
        assertEquals(0, defaultRun.exitStatus(), "exit status");
        assertFalse(defaultRun.output().contains("in native method"), "a JNI warning");
        assertFalse(defaultRun.output().contains("FAILED"), "a failed step");
        assertTrue(defaultRun.output().contains("Output folder: " + defaultRun.folder()), "names its output folder");
        String summary = Files.readString(defaultRun.folder().resolve("summary.txt"));
        for (String model : DemoSession.DEFAULT_MODELS) {
            assertTrue(summary.lines().anyMatch(line -> line.startsWith(model) && line.contains(" ok ")),
                       model + " in the summary:\n" + summary);
            checkImages(defaultRun.folder(), model);
        }
    }

    @Test
    void otherModelsByOptionAcrossBitDepths() throws Exception {
        // Three bit depths: each model after the first needs display tables of its own.
        List<String> models = List.of("mono16-512", "color12-p3", "mono14-1600");
        Run run = demo("others", "--models", String.join(",", models));
        assertEquals(0, run.exitStatus(), "exit status");
        assertFalse(run.output().contains("in native method"), "a JNI warning");
        for (String model : models) checkImages(run.folder(), model);
        // One row of the overview per model, at the same width.
        BufferedImage two = ImageIO.read(defaultRun.folder().resolve("overview.png").toFile());
        BufferedImage three = ImageIO.read(run.folder().resolve("overview.png").toFile());
        assertEquals(two.getWidth(), three.getWidth());
        int row = three.getHeight() - two.getHeight();
        assertTrue(row > 150 && two.getHeight() > 2 * row, "rows of " + row + " pixels in " + two.getHeight());
    }

    @ParameterizedTest
    @ValueSource(strings = {"--models mono12-2048,nonesuch", "--frames 3", "--out"})
    void aWrongCommandLineOpensNoCamera(String options) throws Exception {
        Run run = demo("usage", options.split(" "));
        assertEquals(2, run.exitStatus(), run.output());
        assertTrue(run.output().contains("usage: DemoSession"), run.output());
        assertFalse(run.output().contains("== "), "a model was started");
        assertFalse(Files.exists(run.folder()), "an output folder was made");
        if (options.contains("nonesuch"))
            assertTrue(run.output().contains("unknown model 'nonesuch'") && run.output().contains("color12-p4"),
                       "names the models there are: " + run.output());
    }

    @Test
    void theOverviewIsAPictureOfModestSize() throws IOException {
        Path file = defaultRun.folder().resolve("overview.png");
        BufferedImage overview = ImageIO.read(file.toFile());
        assertTrue(overview.getWidth() >= 1000 && overview.getHeight() >= 400,
                   overview.getWidth() + " x " + overview.getHeight());
        assertTrue(distinctValues(overview.getRaster(), 0) > 200, "not blank");
        assertTrue(Files.size(file) < 400_000, Files.size(file) + " bytes");
    }

    // ---- The files of one model ------------------------------------------------------

    static void checkImages(Path out, String name) throws IOException {
        Model model = MODELS.get(name);
        Path folder = out.resolve(name);

        // Raw frames: 16-bit grey with the sensor's counts left-aligned.
        Raster raw = read(folder, "raw.png", model, 1, 16).getRaster();
        int step = 1 << (16 - model.bits());
        int[] samples = raw.getSamples(0, 0, model.width(), model.height(), 0, (int[]) null);
        for (int i = 0; i < samples.length; i++)
            if (samples[i] % step != 0) throw new AssertionError(name + ": raw pixel " + i + " is " + samples[i]);
        assertTrue(distinctValues(raw, 0) > 200, name + ": raw not blank");
        Raster stored = read(folder, "recorder.png", model, 1, 16).getRaster();
        assertArrayEquals(samples, stored.getSamples(0, 0, model.width(), model.height(), 0, (int[]) null),
                          name + ": the recorder image is the raw frame");

        // Grey: the display range found on the chart gives more contrast than the full range.
        BufferedImage greyBefore = read(folder, "grey-before.png", model, 1, 8);
        BufferedImage greyAfter = read(folder, "grey-after.png", model, 1, 8);
        double before = spread(greyBefore.getRaster()), after = spread(greyAfter.getRaster());
        assertTrue(before > 5 && after > 1.5 * before, name + ": grey spread " + before + " -> " + after);

        String kind = model.colour() ? "colour" : "pseudo-colour";
        BufferedImage colourBefore = read(folder, kind + "-before.png", model, 3, 8);
        BufferedImage colourAfter = read(folder, kind + "-after.png", model, 3, 8);
        if (model.colour()) {
            // The neutral patches show the light's tint, then grey once balanced.
            int[] tinted = patchColour(colourBefore, 0);
            assertTrue(tinted[0] > 1.3 * tinted[2], name + ": unbalanced " + Arrays.toString(tinted));
            for (int patch = 0; patch < 3; patch++) {
                int[] grey = patchColour(colourAfter, patch);
                assertTrue(grey[1] > 30 && grey[1] < 250, name + ": patch " + patch + " " + Arrays.toString(grey));
                for (int c : new int[] {0, 2})
                    assertTrue(Math.abs(grey[c] - grey[1]) <= 0.06 * grey[1],
                               name + ": balanced patch " + patch + " " + Arrays.toString(grey));
            }
        } else {
            assertFalse(isGrey(colourBefore) || isGrey(colourAfter), name + ": pseudo-colour is coloured");
        }
    }

    static BufferedImage read(Path folder, String file, Model model, int bands, int bits) throws IOException {
        BufferedImage image = ImageIO.read(folder.resolve(file).toFile());
        String what = folder.getFileName() + "/" + file;
        assertEquals(model.width(), image.getWidth(), what + " width");
        assertEquals(model.height(), image.getHeight(), what + " height");
        assertEquals(bands, image.getRaster().getNumBands(), what + " bands");
        assertEquals(bits, image.getSampleModel().getSampleSize(0), what + " bits");
        return image;
    }

    /** Medians of red, green and blue inside neutral patch n (0 = brightest) of the chart. */
    static int[] patchColour(BufferedImage image, int n) {
        int w = image.getWidth(), h = image.getHeight();
        int x0 = (int) ((0.225 + 0.1 * n) * w), y0 = (int) (0.625 * h), pw = (int) (0.05 * w), ph = (int) (0.05 * h);
        int[] medians = new int[3];
        for (int c = 0; c < 3; c++) {
            int[] values = image.getRaster().getSamples(x0, y0, pw, ph, c, (int[]) null);
            Arrays.sort(values);
            medians[c] = values[values.length / 2];
        }
        return medians;
    }

    static boolean isGrey(BufferedImage image) {
        Raster r = image.getRaster();
        for (int y = 0; y < image.getHeight(); y += 7)
            for (int x = 0; x < image.getWidth(); x += 7)
                if (r.getSample(x, y, 0) != r.getSample(x, y, 1) || r.getSample(x, y, 1) != r.getSample(x, y, 2))
                    return false;
        return true;
    }

    /** Standard deviation of a one-band image's values. */
    static double spread(Raster r) {
        double sum = 0, squares = 0;
        int[] values = r.getSamples(0, 0, r.getWidth(), r.getHeight(), 0, (int[]) null);
        for (int v : values) {
            sum += v;
            squares += (double) v * v;
        }
        double mean = sum / values.length;
        return Math.sqrt(squares / values.length - mean * mean);
    }

    static int distinctValues(Raster r, int band) {
        return (int) Arrays.stream(r.getSamples(0, 0, r.getWidth(), r.getHeight(), band, (int[]) null)).distinct().count();
    }
}
