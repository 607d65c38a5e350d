-- The stations' door checks what comes through it: every field of a test
-- within the record's own ranges and lengths, a test time a site can hold, and
-- partitions only for those months. A call with refused tests stores nothing
-- and raises SQLSTATE QV001, the first reason as the message and a DETAIL line
-- "<place>: <reason>" for every refused test (its place in the call: 1 for
-- store_test, the array index for store_tests), so the station logs them,
-- drops them from its queue and sends the rest.
--
-- Tests without an analysis time (the station writes 0 or 1 when a result
-- came without its analyzing report) go to a partition of their own,
-- qervo.test_untimed; no other time before the earliest a site keeps is
-- stored, so no partition of 1970 or of far-off years is made by accident.
-- Retention (drop_months_before) never drops test_untimed.
--
-- The sign-in throttle counts failures by name and address, and the service's
-- sessions are capped per account (by the service).

DO $$
BEGIN
    IF to_regclass('qervo.test_y1970m01') IS NOT NULL THEN
        -- Untimed tests stored before this migration made the month; only
        -- they can be in it.
        ALTER TABLE qervo.test_y1970m01 RENAME TO test_untimed;
    ELSE
        CREATE TABLE qervo.test_untimed PARTITION OF qervo.test
            FOR VALUES FROM ('1970-01-01 00:00:00+00') TO ('1970-01-01 00:00:02+00');
    END IF;
END $$;

-- The clock test times are judged by: the server's. (A test's private
-- database replaces this function to set the time.)
CREATE FUNCTION qervo.store_clock() RETURNS timestamptz
LANGUAGE sql STABLE AS $$ SELECT now() $$;
REVOKE ALL ON FUNCTION qervo.store_clock() FROM PUBLIC;

-- The earliest test time (seconds since 1970) a station may send: the first
-- of January of last year (UTC), a day earlier for stations east of UTC, so a
-- catch-up of last year's file is kept.
CREATE FUNCTION qervo.earliest_test_time() RETURNS bigint
LANGUAGE sql STABLE SET search_path = pg_catalog SET TimeZone = 'UTC' AS $$
    SELECT extract(epoch FROM date_trunc('year', qervo.store_clock()) - interval '1 year 1 day')::bigint
$$;
-- The latest: a day past the server's clock, for stations whose clocks run ahead.
CREATE FUNCTION qervo.latest_test_time() RETURNS bigint
LANGUAGE sql STABLE SET search_path = pg_catalog AS $$
    SELECT extract(epoch FROM qervo.store_clock() + interval '1 day')::bigint
$$;

-- Why a test may not be stored, or NULL when it may.
CREATE FUNCTION qervo.test_refusal(
    p_test_time bigint, p_subject_id text, p_subject_name text,
    p_mode smallint, p_verdict smallint, p_unit_code smallint,
    p_low_threshold real, p_high_threshold real, p_value real,
    p_photo_flag boolean, p_photo bytea) RETURNS text
LANGUAGE plpgsql STABLE SET search_path = pg_catalog, qervo AS $$
DECLARE
    number real;
BEGIN
    IF p_test_time IS NULL OR p_subject_id IS NULL OR p_subject_name IS NULL OR p_mode IS NULL
       OR p_verdict IS NULL OR p_unit_code IS NULL OR p_low_threshold IS NULL
       OR p_high_threshold IS NULL OR p_value IS NULL OR p_photo_flag IS NULL THEN
        RETURN 'a field of the test is missing';
    END IF;
    IF p_test_time > 1 AND p_test_time < qervo.earliest_test_time() THEN
        RETURN format('test time %s is before the first of January of last year', p_test_time);
    END IF;
    IF p_test_time < 0 THEN
        RETURN format('test time %s is before 1970', p_test_time);
    END IF;
    IF p_test_time > qervo.latest_test_time() THEN
        RETURN format('test time %s is later than a day past the server''s clock', p_test_time);
    END IF;
    IF char_length(p_subject_id) > 10 THEN
        RETURN format('the ID has %s characters, at most 10', char_length(p_subject_id));
    END IF;
    IF char_length(p_subject_name) > 20 THEN
        RETURN format('the name has %s characters, at most 20', char_length(p_subject_name));
    END IF;
    IF p_mode NOT IN (0, 1) THEN
        RETURN format('mode %s is not 0 (Fast) or 1 (Normal)', p_mode);
    END IF;
    IF p_verdict NOT IN (0, 1) THEN
        RETURN format('verdict %s is not 0 (PASS) or 1 (FAIL)', p_verdict);
    END IF;
    IF p_unit_code NOT BETWEEN 0 AND 5 THEN
        RETURN format('unit code %s is not 0 to 5', p_unit_code);
    END IF;
    -- The value is the analyzer's five-character number; the thresholds are
    -- the station's settings.
    FOREACH number IN ARRAY ARRAY[p_low_threshold, p_high_threshold, p_value] LOOP
        IF number = 'NaN'::real OR number NOT BETWEEN -99999 AND 99999 THEN
            RETURN format('a value or threshold %s is not a number from -99999 to 99999', number);
        END IF;
    END LOOP;
    IF p_photo IS NOT NULL AND NOT p_photo_flag THEN
        RETURN 'a photo came with a test whose photo flag is off';
    END IF;
    IF octet_length(p_photo) > 32 * 1024 * 1024 THEN
        RETURN 'the photo is larger than 32 MiB';
    END IF;
    RETURN NULL;
END $$;
REVOKE ALL ON FUNCTION qervo.test_refusal(bigint, text, text, smallint, smallint, smallint, real,
                                          real, real, boolean, bytea) FROM PUBLIC;
REVOKE ALL ON FUNCTION qervo.earliest_test_time() FROM PUBLIC;
REVOKE ALL ON FUNCTION qervo.latest_test_time() FROM PUBLIC;

CREATE OR REPLACE FUNCTION qervo.store_test(
    p_station text, p_test_time bigint, p_subject_id text, p_subject_name text,
    p_mode smallint, p_verdict smallint, p_unit_code smallint,
    p_low_threshold real, p_high_threshold real, p_value real,
    p_photo_flag boolean, p_photo bytea) RETURNS boolean
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, qervo AS $$
DECLARE
    why text;
BEGIN
    PERFORM qervo.check_station(p_station);
    why := qervo.test_refusal(p_test_time, p_subject_id, p_subject_name, p_mode, p_verdict,
                              p_unit_code, p_low_threshold, p_high_threshold, p_value,
                              p_photo_flag, p_photo);
    IF why IS NOT NULL THEN
        RAISE EXCEPTION 'test refused: %', why USING ERRCODE = 'QV001', DETAIL = '1: ' || why;
    END IF;
    IF p_test_time > 1 THEN
        PERFORM qervo.ensure_month(to_timestamp(p_test_time));
    END IF;
    INSERT INTO qervo.test (station, test_time, subject_id, subject_name, mode, verdict, unit_code,
                            low_threshold, high_threshold, value, photo_flag, photo)
    VALUES (p_station, to_timestamp(p_test_time), p_subject_id, p_subject_name, p_mode, p_verdict,
            p_unit_code, p_low_threshold, p_high_threshold, p_value, p_photo_flag, p_photo)
    ON CONFLICT DO NOTHING;
    IF FOUND THEN
        PERFORM pg_notify('qervo_test', p_station);
    END IF;
    RETURN FOUND;
END $$;

CREATE OR REPLACE FUNCTION qervo.store_tests(
    p_station text, p_test_times bigint[], p_subject_ids text[], p_subject_names text[],
    p_modes smallint[], p_verdicts smallint[], p_unit_codes smallint[],
    p_low_thresholds real[], p_high_thresholds real[], p_values real[],
    p_photo_flags boolean[], p_photos bytea[]) RETURNS integer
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
       OR coalesce(cardinality(p_verdicts), 0) <> tests
       OR coalesce(cardinality(p_unit_codes), 0) <> tests
       OR coalesce(cardinality(p_low_thresholds), 0) <> tests
       OR coalesce(cardinality(p_high_thresholds), 0) <> tests
       OR coalesce(cardinality(p_values), 0) <> tests
       OR coalesce(cardinality(p_photo_flags), 0) <> tests
       OR coalesce(cardinality(p_photos), 0) <> tests THEN
        RAISE EXCEPTION 'the arrays of a call are of one length' USING ERRCODE = 'invalid_parameter_value';
    END IF;
    FOR i IN 1 .. tests LOOP
        why := qervo.test_refusal(p_test_times[i], p_subject_ids[i], p_subject_names[i],
                                  p_modes[i], p_verdicts[i], p_unit_codes[i], p_low_thresholds[i],
                                  p_high_thresholds[i], p_values[i], p_photo_flags[i], p_photos[i]);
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
                            low_threshold, high_threshold, value, photo_flag, photo)
    SELECT p_station, to_timestamp(u.t), u.id, u.name, u.mode, u.verdict, u.unit,
           u.low, u.high, u.value, u.flag, u.photo
    FROM unnest(p_test_times, p_subject_ids, p_subject_names, p_modes, p_verdicts, p_unit_codes,
                p_low_thresholds, p_high_thresholds, p_values, p_photo_flags, p_photos)
         WITH ORDINALITY AS u(t, id, name, mode, verdict, unit, low, high, value, flag, photo, n)
    ORDER BY u.n
    ON CONFLICT DO NOTHING;
    GET DIAGNOSTICS stored = ROW_COUNT;
    IF stored > 0 THEN
        PERFORM pg_notify('qervo_test', p_station);
    END IF;
    RETURN stored;
END $$;

-- Sign-in failures by name and the address they came from: a guesser at one
-- address cannot lock the account's owner out from another.
-- Each attempt is noted before its password is checked and is taken back
-- (by its id) when the password was right, so the rows are the failed checks.
ALTER TABLE qervo.page_login_failure ADD COLUMN address text NOT NULL DEFAULT '';
ALTER TABLE qervo.page_login_failure ADD COLUMN id bigserial;
GRANT USAGE ON SEQUENCE qervo.page_login_failure_id_seq TO qervo_page;
DROP INDEX qervo.page_login_failure_name_idx;
CREATE INDEX page_login_failure_name_idx ON qervo.page_login_failure (name, address, failed_at);
