-- Breath stations' tests beside the QERVO stations', in the same table: the
-- station kind, the card serial read at the test and the Fast level. The
-- columns come with constant defaults, so the tests already stored are not
-- rewritten, and the QERVO stations' functions stay as they are (their tests
-- take the defaults: kind 0, no card, no level).
ALTER TABLE qervo.test
    ADD COLUMN station_kind smallint NOT NULL DEFAULT 0,  -- 0 QERVO, 1 Breath
    ADD COLUMN card_serial bytea,                          -- Breath: 4 bytes in the reader's order
    ADD COLUMN fast_level smallint;                        -- Breath, Fast mode: 0 "0", 1 "Low", 2 "Hi"

-- The unit names of each kind's unit codes, as the stations show them.
CREATE TABLE qervo.unit_name (
    station_kind smallint NOT NULL,
    unit_code smallint NOT NULL,
    name text NOT NULL,
    PRIMARY KEY (station_kind, unit_code)
);
INSERT INTO qervo.unit_name VALUES
    (0, 0, '%BAC'), (0, 1, 'g/L'), (0, 2, 'o/oo'), (0, 3, 'mg/L'), (0, 4, 'ug/L'), (0, 5, 'ug/100mL'),
    (1, 0, '%BAC'), (1, 1, 'mg/l'), (1, 2, 'g/l');
GRANT SELECT ON qervo.unit_name TO qervo_viewer;

-- Why a Breath test may not be stored, or NULL when it may: the checks every
-- test takes, then the Breath record's own ranges.
CREATE FUNCTION qervo.breath_test_refusal(
    p_test_time bigint, p_subject_id text, p_subject_name text,
    p_mode smallint, p_fast_level smallint, p_unit_code smallint,
    p_low_threshold real, p_high_threshold real, p_value real,
    p_photo_flag boolean, p_photo bytea, p_card_serial bytea) RETURNS text
LANGUAGE plpgsql STABLE SET search_path = pg_catalog, qervo AS $$
DECLARE
    why text;
BEGIN
    why := qervo.test_refusal(p_test_time, p_subject_id, p_subject_name, p_mode, 0::smallint,
                              p_unit_code, p_low_threshold, p_high_threshold, p_value,
                              p_photo_flag, p_photo);
    IF why IS NOT NULL THEN
        RETURN why;
    END IF;
    IF p_unit_code NOT BETWEEN 0 AND 2 THEN
        RETURN format('Breath unit code %s is not 0 to 2', p_unit_code);
    END IF;
    IF p_mode = 0 AND (p_fast_level IS NULL OR p_fast_level NOT BETWEEN 0 AND 2) THEN
        RETURN format('Fast level %s is not 0 to 2', coalesce(p_fast_level::text, 'missing'));
    END IF;
    IF p_mode = 1 AND p_fast_level IS NOT NULL THEN
        RETURN 'a Normal test carries no Fast level';
    END IF;
    IF p_card_serial IS NOT NULL AND octet_length(p_card_serial) <> 4 THEN
        RETURN format('the card serial has %s bytes, not 4', octet_length(p_card_serial));
    END IF;
    RETURN NULL;
END $$;
REVOKE ALL ON FUNCTION qervo.breath_test_refusal(bigint, text, text, smallint, smallint, smallint,
                                                 real, real, real, boolean, bytea, bytea)
    FROM PUBLIC;

-- A Breath station's batch, as store_tests is the QERVO stations': the same
-- key (station, test time, subject ID), so a resend stores nothing; the same
-- refusal (SQLSTATE QV001, a DETAIL line "<place>: <reason>" for each refused
-- test, nothing stored). A Fast level 2 is kept as the verdict FAIL as well,
-- so what follows the verdict (the notifier) sees it as a positive.
CREATE FUNCTION qervo.store_breath_tests(
    p_station text, p_test_times bigint[], p_subject_ids text[], p_subject_names text[],
    p_modes smallint[], p_fast_levels smallint[], p_unit_codes smallint[],
    p_low_thresholds real[], p_high_thresholds real[], p_values real[],
    p_photo_flags boolean[], p_photos bytea[], p_card_serials bytea[]) RETURNS integer
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, qervo AS $$
DECLARE
    tests integer := coalesce(cardinality(p_test_times), 0);
    month timestamptz;
    stored integer;
    why text;
    first_why text;
    refused text := '';
BEGIN
    PERFORM qervo.check_station(p_station);
    IF tests > 1000 THEN
        RAISE EXCEPTION 'a call stores at most 1000 tests, not %', tests
            USING ERRCODE = 'program_limit_exceeded';
    END IF;
    IF coalesce(cardinality(p_subject_ids), 0) <> tests
       OR coalesce(cardinality(p_subject_names), 0) <> tests
       OR coalesce(cardinality(p_modes), 0) <> tests
       OR coalesce(cardinality(p_fast_levels), 0) <> tests
       OR coalesce(cardinality(p_unit_codes), 0) <> tests
       OR coalesce(cardinality(p_low_thresholds), 0) <> tests
       OR coalesce(cardinality(p_high_thresholds), 0) <> tests
       OR coalesce(cardinality(p_values), 0) <> tests
       OR coalesce(cardinality(p_photo_flags), 0) <> tests
       OR coalesce(cardinality(p_photos), 0) <> tests
       OR coalesce(cardinality(p_card_serials), 0) <> tests THEN
        RAISE EXCEPTION 'the arrays of a call are of one length' USING ERRCODE = 'invalid_parameter_value';
    END IF;
    FOR i IN 1 .. tests LOOP
        why := qervo.breath_test_refusal(p_test_times[i], p_subject_ids[i], p_subject_names[i],
                                         p_modes[i], p_fast_levels[i], p_unit_codes[i],
                                         p_low_thresholds[i], p_high_thresholds[i], p_values[i],
                                         p_photo_flags[i], p_photos[i], p_card_serials[i]);
        IF why IS NOT NULL THEN
            first_why := coalesce(first_why, why);
            refused := refused || i || ': ' || why || E'\n';
        END IF;
    END LOOP;
    IF first_why IS NOT NULL THEN
        RAISE EXCEPTION 'test refused: %', first_why
            USING ERRCODE = 'QV001', DETAIL = rtrim(refused, E'\n');
    END IF;
    FOR month IN SELECT DISTINCT date_trunc('month', to_timestamp(t) AT TIME ZONE 'UTC') AT TIME ZONE 'UTC'
                 FROM unnest(p_test_times) AS t WHERE t > 1 LOOP
        PERFORM qervo.ensure_month(month);
    END LOOP;
    INSERT INTO qervo.test (station, test_time, subject_id, subject_name, mode, verdict, unit_code,
                            low_threshold, high_threshold, value, photo_flag, photo,
                            station_kind, card_serial, fast_level)
    SELECT p_station, to_timestamp(u.t), u.id, u.name, u.mode,
           CASE WHEN u.mode = 0 AND u.level = 2 THEN 1 ELSE 0 END, u.unit,
           u.low, u.high, u.value, u.flag, u.photo, 1, u.card, u.level
    FROM unnest(p_test_times, p_subject_ids, p_subject_names, p_modes, p_fast_levels, p_unit_codes,
                p_low_thresholds, p_high_thresholds, p_values, p_photo_flags, p_photos,
                p_card_serials)
         WITH ORDINALITY AS u(t, id, name, mode, level, unit, low, high, value, flag, photo, card, n)
    ORDER BY u.n
    ON CONFLICT DO NOTHING;
    GET DIAGNOSTICS stored = ROW_COUNT;
    IF stored > 0 THEN
        PERFORM pg_notify('qervo_test', p_station);
    END IF;
    RETURN stored;
END $$;
REVOKE ALL ON FUNCTION qervo.store_breath_tests(text, bigint[], text[], text[], smallint[],
                                                smallint[], smallint[], real[], real[], real[],
                                                boolean[], bytea[], bytea[]) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION qervo.store_breath_tests(text, bigint[], text[], text[], smallint[],
                                                   smallint[], smallint[], real[], real[], real[],
                                                   boolean[], bytea[], bytea[]) TO qervo_station;
